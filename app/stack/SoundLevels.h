#pragma once
// The speaker and microphone levels (0..200, 100 = unchanged) applied to the
// sound device and the conference bridge.

// Level of a call's received audio for a speaker level: 1.0 up to 100, then
// rising to 4.0 at 200.
float CallReceiveLevel(int speakerLevel);

// Microphone gain for a level: level / 100 up to 100, then
// ((level - 100)^1.4 + 100) / 100 (about 7.31 at 200).
float MicrophoneGain(int microphoneLevel);

// Sets the device volume to min(level, 100) (0 when muted; through the
// bridge when the device has no volume control) and, unless muted, the
// received level of every call with active media.
void ApplySpeakerLevel(int speakerLevel, bool muted);

// Sets the level taken from the sound device into the bridge (0 when muted).
void ApplyMicrophoneLevel(int microphoneLevel, bool muted);
