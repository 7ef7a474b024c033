#pragma once
// The SRTP library is started by the program, once, before the first account
// that uses SRTP is added (the stack's build leaves its start to us).

// Starts the SRTP library unless it runs already; false (and a log line) when
// it cannot start, in which case the next call tries again.
bool StartSrtpLibrary();
