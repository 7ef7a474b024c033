// What counts as sound that waited in a new stream's jitter buffer for the
// sound device to start: frames beyond what the buffer keeps for itself, once
// they make up the limit.
#include <gtest/gtest.h>

#include "app/calls/SoundStartBacklog.h"

TEST(SoundStartBacklog, CountsOnlyFramesBeyondWhatTheBufferKeeps)
{
    struct Case {
        const char *what;
        unsigned size, burst, prefetch, minDelay, frameMs;
        unsigned frames;
    } cases[] = {
        {"a device that takes the frames as they come", 1, 1, 0, 0, 20, 0},
        {"half a second piled up before the device started", 25, 0, 0, 0, 20, 25},
        {"just below the limit", 7, 0, 0, 0, 20, 0},
        {"at the limit", 8, 0, 0, 0, 20, 8},
        {"ten-millisecond frames count by their length", 14, 0, 0, 0, 10, 0},
        {"ten-millisecond frames at the limit", 16, 1, 0, 0, 10, 15},
        {"a bursty network: its burst level is kept", 12, 10, 0, 0, 20, 0},
        {"beyond the burst level", 20, 10, 0, 0, 20, 10},
        {"the buffer's own prefetch is kept", 12, 0, 10, 0, 20, 0},
        {"its minimum delay is kept", 12, 2, 0, 10, 20, 0},
        {"no frame length: nothing known", 25, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        pjmedia_jb_state state{};
        state.size = c.size;
        state.burst = c.burst;
        state.prefetch = c.prefetch;
        state.min_delay_set = c.minDelay;
        EXPECT_EQ(SoundStartBacklogFrames(state, c.frameMs), c.frames) << c.what;
    }
}
