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
