#pragma once
// The SRTP library is started by the program, once, before the first account
// that uses SRTP is added (the stack's build leaves its start to us).

// Starts the SRTP library unless it runs already. A failure is logged, and the
// next call tries again.
void StartSrtpLibrary();
