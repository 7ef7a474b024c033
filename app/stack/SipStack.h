#pragma once
// Start and stop of the SIP stack, the sound device choice and the
// registration of the active account. Window-free: the main window holds one
// SipStackState and calls these on the GUI thread.

#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "app/settings/AppSettings.h"
#include "app/stack/CodecCatalog.h"
#include "app/stack/TransportPlan.h"

// True from a successful start of the stack until it is stopped.
extern std::atomic<bool> sipStackRunning;

struct SipStackState {
    // Stack transport ids, -1 when absent.
    int localUdpTransportId = -1;
    int udpTransportId = -1;
    int tcpTransportId = -1;
    int tlsTransportId = -1;
    // Player of the ring or ring-back sound, -1 when none.
    int ringPlayerId = -1;
    // Sound devices for the microphone, the call playback and the ringing.
    int captureDeviceId = -1;
    int playbackDeviceId = -2;
    int ringDeviceId = -2;
    // The last opening of the sound devices failed: calls and sounds run on
    // the stack's null device until a device opens again.
    bool nullSoundDevice = false;
    // The device names of the settings the ids were found for (input,
    // output, ring), to find them again when the device list is read anew.
    std::u16string deviceNames[3];
    // Codec id, label, codec id, label...: the built-in table, reconciled
    // with the stack's codecs at each start.
    std::vector<std::u16string> codecCatalog = SplitCodecCatalog();
    // Calls that now hear the local ring-back tone.
    std::list<int> ringbackCalls;
    // Releases the local key-tone generator before the stack goes; null: none.
    void (*releaseLocalTones)() = nullptr;
    // Lets go of the calls' audio streams it watches once the calls have
    // ended, before the stack goes; null: none.
    void (*releaseStreamWatches)() = nullptr;
    // The start waits for the STUN server's answer before it opens the
    // transports (their public address comes from it): no transport and no
    // local account exist yet. FinishSipStackStart opens them.
    bool transportsPending = false;

    TransportIds Transports() const
    {
        return {udpTransportId, localUdpTransportId, tcpTransportId, tlsTransportId};
    }
};

// Told on a stack thread that the STUN server of a start has answered, or
// has not answered in time: the caller then calls FinishSipStackStart on its
// own thread.
using StunSettledNotice = void (*)();

// How long a start waits for the STUN server's answer. A server that has not
// answered by then is taken as one that does not answer: the stack goes on
// without it (no mapped addresses) and asks it again in the background, and
// takes it back once it answers.
inline constexpr unsigned kStunAnswerWaitMs = 1500;

// Creates, configures and starts the stack from the settings with the given
// handlers of its events, picks the sound devices, sets the codec priorities
// from "audioCodecs" (an empty one becomes the default list), opens the
// transports and adds the local account when no account is active. Returns
// whether the stack runs (sipStackRunning); false means "Unable to initialize
// network sockets." for the caller. The saved levels are the caller's to
// apply afterwards.
// With a STUN server on the active account the transports wait for its
// answer (at most kStunAnswerWaitMs). Given a notice, the start returns
// without waiting, with transportsPending set, and the notice comes once the
// answer is in; without one it waits here.
bool StartSipStack(SipStackState &state, AppSettings &settings, const pjsua_callback &callbacks,
                   StunSettledNotice notice = nullptr);

// Opens the transports and adds the local account of a start that waited for
// the STUN server. False, and nothing done, while the answer is still awaited
// or when no start waits.
bool FinishSipStackStart(SipStackState &state, const AppSettings &settings);

// Releases what the program holds in the stack and destroys it, which also
// unregisters the accounts. Nothing when the stack does not run.
void StopSipStack(SipStackState &state);

// Adds the module to the running stack's endpoint, once: a module that already
// has its id is left as it is. False when no stack runs or the endpoint refuses.
bool RegisterStackModule(pjsip_module &module);

// Maps the device names of the settings to stack device ids.
void ResolveSoundDevices(SipStackState &state, const AppSettings &settings);

// Lists the sound devices afresh and finds the settings' devices among them
// again; an open sound device is reopened on the new ids (the ringing device
// when it was playing on that one). Nothing when the stack does not run.
void RefreshSoundDevices(SipStackState &state, const AppSettings &settings);

// Makes playbackDeviceId the stack's playback device and captureDeviceId its
// capture device, unless they are already open; opens them when they are
// closed (the stack closes them a second after their last use). When they
// cannot be opened the stack's null device takes their place, so that calls
// still carry RTP, and nullSoundDevice tells so; the next use then reads the
// device list anew first, so that a device that has appeared meanwhile is
// used.
void SelectSoundDevices(SipStackState &state, int playbackDeviceId);

// Before pjsua_init: the stack's configuration tells the program when its
// sound device, or its null device, opens and closes (SoundDeviceOpen); the
// configuration's own handler of that still runs, after the watch.
// StartSipStack does it itself.
void ConfigureSoundDeviceWatch(pjsua_config &config);

// A sound device, or the stack's null device in its place, is open: the
// conference bridge is clocked.
bool SoundDeviceOpen();

// Adds the serverless local account when no account is active and it is
// not there yet.
void AddLocalAccount(const SipStackState &state, const AppSettings &settings);

struct RegisterResult {
    enum class Outcome {
        NoActiveAccount, // "accountId" is 0: nothing was done
        NeedsAccount,    // the account has no user name: open the account dialog
        Added,           // added; with a server the registration result follows
        AddFailed,       // the stack refused it: report status
    };
    Outcome outcome = Outcome::NoActiveAccount;
    std::u16string windowTitle; // for Added and AddFailed
    bool hasServer = false;
    pj_status_t status = PJ_SUCCESS;
};

// Adds the active account to the stack as the default account, which then
// registers it with its server. The window shows "Connecting..." and then acts
// on the result.
RegisterResult RegisterAccount(const SipStackState &state, const AppSettings &settings);

// Removes the active account from the stack, which unregisters it. The window
// title goes back to the product name.
void UnregisterAccount();

// The active account is added and registers with a server: removing it sends
// the server an unregistration.
bool ActiveAccountRegisters();
