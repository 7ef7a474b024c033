#pragma once
// The event sounds (ringing, ring-back, hang-up, message sounds): WAV files
// played by the stack's player on the conference bridge, one at a time.
// GUI thread, except the end-of-file notice, which only posts.

#include <string>

#include "app/stack/SipStack.h"

enum SoundKind : int {
    kSoundRingingSetting = 0,  // the "ringingSound" file, looping
    kSoundMessageIn = 1,
    kSoundMessageOut = 2,
    kSoundHangup = 3,
    kSoundRingIn = 4,   // looping
    kSoundRingIn2 = 5,  // the short ring during another call
    kSoundRingOut = 6,  // one ring-back tone
};

struct SoundChoice {
    std::u16string file;      // empty: nothing is played
    bool once = false;        // played once, else in a loop
    bool callDevice = false;  // the call playback device, else the ring device
};

// What a sound kind plays; file is the sound of kind 0.
SoundChoice ChooseSound(int kind, const std::u16string &file);

// Where a sound file is opened: a bare file name is looked up beside the
// program file first (programPath is that file's full path), then in the
// installed program's data folder (platform::ProgramDataFolder), then in the
// current folder; any other path is used as it is.
std::u16string SoundFilePath(const std::u16string &file, const std::u16string &programPath);

// Stops the current sound, then plays the file (nothing for an empty or
// unreadable one). The device is chosen only while no call uses the bridge.
void PlaySoundFile(SipStackState &state, const std::u16string &file, bool once, bool callDevice);

// Plays a sound kind (any other kind only stops the current sound).
void PlaySoundKind(SipStackState &state, int kind, const std::u16string &file);

// Stops and destroys the current player, when there is one.
void StopRingPlayer(SipStackState &state);

// A sound played once has ended: its player goes, unless another sound has
// taken its place meanwhile.
void StopEndedSound(SipStackState &state, int playerId);
