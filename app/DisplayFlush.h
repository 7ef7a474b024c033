#pragma once
// Sends what the window system has queued for the display now, so that a
// window hidden just before a blocking step disappears at once.
void FlushDisplay();
