#pragma once
// The first seconds of a call's sound. A sound device can take a while to
// start playing once it is opened (a sound server starting its stream, an
// output resumed from suspension, a busy machine), while the other side's
// packets already arrive. They pile up in the call's jitter buffer, which
// then brings its delay back down by cutting frames out of the following
// seconds of speech. What piled up before the device took it is dropped at
// once instead, in the first seconds of each new audio stream, before much
// is said.

#include <pjsua-lib/pjsua.h>

// How much sound a jitter buffer may hold beyond what it keeps for itself
// (its burst level, its prefetch, its minimum delay) before it counts as
// sound that waited for the device.
constexpr unsigned kSoundStartBacklogLimitMs = 150;
// How long after a stream starts its jitter buffer is looked at, and how often.
constexpr unsigned kSoundStartWatchMs = 3000;
constexpr unsigned kSoundStartCheckMs = 200;

// The frames of a jitter buffer in that state, whose frames last frameMs
// each, that waited for the device: 0 while they stay below the limit.
unsigned SoundStartBacklogFrames(const pjmedia_jb_state &state, unsigned frameMs);

// The stack's handlers for a call's audio stream, created and going.
void OnSipStreamCreated(pjsua_call_id callId, pjsua_on_stream_created_param *param);
void OnSipStreamDestroyed(pjsua_call_id callId, pjmedia_stream *stream, unsigned streamIndex);

// Lets go of every stream still watched (the stack is stopping).
void ReleaseSoundStartWatches();
