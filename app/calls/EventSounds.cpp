/*
 * Chooses, finds and plays event sounds. PlaySoundKind turns a kind into a file and options, and
 * PlaySoundFile replaces the current player with a new one connected to the sound device. The
 * player's id in SipStackState is the shared record of what is playing. For a sound played once,
 * the end callback posts that id, and StopEndedSound compares such an id with the current one
 * before it stops anything.
 */
#include "app/calls/EventSounds.h"

#include <pjmedia/wav_port.h>

#include <cstdint>
#include <cstdlib>

#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"
#include "app/calls/DtmfTones.h"
#include "app/settings/StackSettings.h"
#include "app/text/PjText.h"
#include "platform/FileSystem.h"
#include "platform/ProgramEnvironment.h"

namespace {

// The player's end of file, delivered by the media event manager.
void OnRingPlayerEnd(pjmedia_port *, void *userData)
{
    // The id travels inside the pointer value itself, so there is nothing to allocate or free.
    const int playerId = static_cast<int>(reinterpret_cast<std::intptr_t>(userData));
    PostMainWindowMessage(StopSoundMessage{playerId});
}

// The bridge carries nothing but what the program itself plays.
bool BridgeIsIdle()
{
    // Asked after the new player has joined the bridge: the sound device and that player make two
    // ports, and the local tone generator may be a third.
    const unsigned active = pjsua_conf_get_active_ports();
    return active <= 2 || (active <= 3 && LocalTonePortExists());
}

} // namespace

SoundChoice ChooseSound(int kind, const std::u16string &file)
{
    switch (kind) {
    case kSoundRingingSetting: return {file, false, false};
    case kSoundMessageIn: return {u"messagein.wav", true, false};
    case kSoundMessageOut: return {u"messageout.wav", true, false};
    case kSoundHangup: return {u"hangup.wav", true, true};
    case kSoundRingIn: return {u"ringin.wav", false, false};
    case kSoundRingIn2: return {u"ringin2.wav", true, true};
    case kSoundRingOut: return {u"ringout.wav", true, true};
    default: return {};
    }
}

std::u16string SoundFilePath(const std::u16string &file, const std::u16string &programPath)
{
    // Any slash marks a path, even a relative one such as "sounds/a.wav", and it skips the folder
    // search.
    if (file.empty() || file.find(u'/') != std::u16string::npos)
        return file;
    const std::size_t slash = programPath.rfind(u'/');
    if (slash == std::u16string::npos)
        return file;
    for (const std::u16string &folder : {programPath.substr(0, slash + 1), platform::ProgramDataFolder(programPath)})
        if (!folder.empty() && platform::PathExists(folder + file))
            return folder + file;
    return file;
}

void StopRingPlayer(SipStackState &state)
{
    if (state.ringPlayerId == -1 || !StackCallsAvailable())
        return;
    pjsua_conf_disconnect(pjsua_player_get_conf_port(state.ringPlayerId), 0);
    // The id is forgotten only when the destroy succeeds; after a failure the next stop tries
    // again.
    if (pjsua_player_destroy(state.ringPlayerId) == PJ_SUCCESS)
        state.ringPlayerId = -1;
}

void StopEndedSound(SipStackState &state, int playerId)
{
    if (playerId == state.ringPlayerId)
        StopRingPlayer(state);
}

void PlaySoundFile(SipStackState &state, const std::u16string &file, bool once, bool callDevice)
{
    if (!StackCallsAvailable())
        return;
    // Stopping comes before the check for an empty file, which is how an empty choice silences the
    // current sound.
    StopRingPlayer(state);
    if (file.empty())
        return;

    pj_str_t name = PjStrFromText(SoundFilePath(file, CurrentStackSettings()->programPath));
    if (name.ptr == nullptr)
        return;
    pjsua_player_id player = PJSUA_INVALID_ID;
    const pj_status_t created = pjsua_player_create(&name, once ? PJMEDIA_FILE_NO_LOOP : 0, &player);
    // Freed before the result is checked, so both outcomes release the name.
    std::free(name.ptr);
    if (created != PJ_SUCCESS)
        return;
    // Recorded before the steps that can still fail, so a player left by an early return is
    // destroyed by the next stop.
    state.ringPlayerId = player;
    pjmedia_port *port = nullptr;
    if (pjsua_player_get_port(player, &port) != PJ_SUCCESS)
        return;
    // Only a sound played once reports its end; a looping one runs until it is stopped.
    if (once)
        pjmedia_wav_player_set_eof_cb2(port, reinterpret_cast<void *>(static_cast<std::intptr_t>(player)),
                                       &OnRingPlayerEnd);
    if (BridgeIsIdle())
        SelectSoundDevices(state, callDevice ? state.playbackDeviceId : state.ringDeviceId);
    pjsua_conf_connect(pjsua_player_get_conf_port(player), 0);
}

void PlaySoundKind(SipStackState &state, int kind, const std::u16string &file)
{
    const SoundChoice choice = ChooseSound(kind, file);
    PlaySoundFile(state, choice.file, choice.once, choice.callDevice);
}
