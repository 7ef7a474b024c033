#pragma once
// The external commands of the settings ("cmdCallStart", "cmdCallAnswer",
// "cmdCallEnd", "cmdIncomingCall"): a program path run in the background when
// a call starts, is answered, ends or arrives.
//
// The program receives exactly one argument, after its own name: the peer's
// user part (text from the network) with any double quote removed, as it is.
// It is never read by a shell and never becomes an option of ours, whatever
// it holds (blanks, quotes, ";", "$(...)", a leading "-"); what the program
// makes of its argument is the program's business.

#include <string>

// Starts the command with the peer's user part; nothing for an empty command.
// False when nothing was started.
bool RunCallCommand(const std::u16string &command, const std::u16string &peerUser);
