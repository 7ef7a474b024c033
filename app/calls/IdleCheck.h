#pragma once
// Idle detection: a tick every 5 s looks for the user's activity since the
// last tick; 120 ticks without it (10 minutes) mean away, and the first tick
// with it means back.
//
// The activity is a move of the cursor between two ticks where the program
// sees the pointer of the whole desktop (an X server of its own). In a
// Wayland session it is what the session itself counts, key presses
// included: its idle time, which also tells how many ticks have passed
// without activity.

#include <cstdint>

struct IdleCheckState {
    int lastCursorX = 0;
    int lastCursorY = 0;
    int idleTicks = 0;
};

enum class IdleChange { None, BecomeAway, BecomeOnline };

constexpr int kIdleTicksUntilAway = 120;
constexpr std::uint64_t kIdleTickMs = 5000;

IdleChange IdleCheckTick(IdleCheckState &state, int cursorX, int cursorY, bool away);
// A tick with the session's idle time (milliseconds since the user's last
// input) in place of the cursor; sinceLastTickMs is the time since the
// session last answered (kIdleTickMs for its first answer).
IdleChange SessionIdleTick(IdleCheckState &state, std::uint64_t idleMs, std::uint64_t sinceLastTickMs, bool away);
