#pragma once
// The sound devices of the settings, found by name among the stack's devices.

#include <string>
#include <vector>

// The stack's default capture and playback devices.
constexpr int kDefaultCaptureDevice = -1;
constexpr int kDefaultPlaybackDevice = -2;

struct SoundDeviceEntry {
    std::u16string name;
    unsigned inputCount = 0;
    unsigned outputCount = 0;
};

struct SoundDeviceIds {
    int captureDeviceId = kDefaultCaptureDevice;
    int playbackDeviceId = kDefaultPlaybackDevice;
    int ringDeviceId = kDefaultPlaybackDevice;
};

// Device ids for the three names: exact, case-sensitive matches; a later
// device of the same name wins; an empty name matches nothing and keeps the
// default device.
SoundDeviceIds ResolveSoundDeviceIds(const std::vector<SoundDeviceEntry> &devices,
                                     const std::u16string &inputName,
                                     const std::u16string &outputName,
                                     const std::u16string &ringName);

// The stack's devices (at most 128), names read as 8-bit text.
std::vector<SoundDeviceEntry> EnumerateStackSoundDevices();
