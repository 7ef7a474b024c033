#pragma once
// Idle detection: a tick every 5 s compares the cursor position with the one
// of the last tick; 120 ticks without movement (10 minutes) mean away.

struct IdleCheckState {
    int lastCursorX = 0;
    int lastCursorY = 0;
    int idleTicks = 0;
};

enum class IdleChange { None, BecomeAway, BecomeOnline };

constexpr int kIdleTicksUntilAway = 120;

IdleChange IdleCheckTick(IdleCheckState &state, int cursorX, int cursorY, bool away);
