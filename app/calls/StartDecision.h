#pragma once
// What a start of the program does with its command line, and what the running
// instance does with a command line handed over by a second start. Every
// switch is compared with the whole text, exactly and case-sensitively.

#include <string>
#include <vector>

#include "platform/SingleInstance.h"

// The command line: the program's arguments joined with single blanks.
std::u16string JoinCommandLine(int argc, const char *const *argv);

// What a start asks of a running instance. (Without one, a start with
// "/exit" ends at once and any other is a normal start.)
struct StartDecision {
    bool sendClose = false;     // close the running instance
    bool bringToFront = false;  // show the running instance's window
    bool handOverText = false;  // hand the command line over to it
};

StartDecision DecideStart(const std::u16string &commandLine, bool silent);

// A first start dials its command line once the stack runs, except these.
bool FirstStartDials(const std::u16string &commandLine);

enum class HandedCommand { None, Answer, HangUpAll, Dial };

// The handed-over text trimmed of white space at both ends, and what it asks.
HandedCommand ClassifyHandedCommand(const std::u16string &text, std::u16string &trimmed);

// What a start says when the running instance did not answer its hand-over
// in time: that it does not answer, and what became of what the start asked
// for (its last request, which was read, and so may still be acted on, only
// when it is the one that got no answer). Empty when nothing went unanswered.
// Lower case, without a full stop, as for standard error.
std::string UnansweredHandOverMessage(const platform::HandOverResult &result,
                                      const std::vector<platform::InstanceMessage> &messages,
                                      const std::u16string &commandLine);
