#include "app/calls/IdleCheck.h"

IdleChange IdleCheckTick(IdleCheckState &state, int cursorX, int cursorY, bool away)
{
    if (cursorX == state.lastCursorX && cursorY == state.lastCursorY) {
        ++state.idleTicks;
        return state.idleTicks == kIdleTicksUntilAway ? IdleChange::BecomeAway : IdleChange::None;
    }
    state.idleTicks = 0;
    state.lastCursorX = cursorX;
    state.lastCursorY = cursorY;
    return away ? IdleChange::BecomeOnline : IdleChange::None;
}

IdleChange SessionIdleTick(IdleCheckState &state, std::uint64_t idleMs, std::uint64_t sinceLastTickMs, bool away)
{
    // The user did something since the last tick.
    if (idleMs < sinceLastTickMs) {
        state.idleTicks = 0;
        return away ? IdleChange::BecomeOnline : IdleChange::None;
    }
    // The ticks without activity, as many as fit in the idle time: the away
    // state starts on the tick that reaches the 120th, however late the
    // tick came.
    const std::uint64_t ticks = idleMs / kIdleTickMs;
    const int before = state.idleTicks;
    state.idleTicks = ticks > static_cast<std::uint64_t>(kIdleTicksUntilAway) ? kIdleTicksUntilAway + 1
                                                                              : static_cast<int>(ticks);
    return before < kIdleTicksUntilAway && state.idleTicks >= kIdleTicksUntilAway && !away ? IdleChange::BecomeAway
                                                                                          : IdleChange::None;
}
