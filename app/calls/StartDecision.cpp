/*
 * Turns command lines into decisions and wording; nothing here sends a message or touches a call.
 * A start joins its arguments into one text, from which DecideStart picks the requests for a
 * running instance. ClassifyHandedCommand reads a handed-over text, and UnansweredHandOverMessage
 * classifies the start's own text the same way to word what became of the request.
 */
#include "app/calls/StartDecision.h"

#include "app/text/TrimText.h"
#include "platform/Utf.h"

std::u16string JoinCommandLine(int argc, const char *const *argv)
{
    std::u16string line;
    // Index 0, the program's own name, is left out. Quoting is lost: the one argument "12 34" and
    // the two arguments 12 and 34 give the same line.
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += u' ';
        line += platform::Utf16FromUtf8Lenient(argv[i]);
    }
    return line;
}

StartDecision DecideStart(const std::u16string &commandLine, bool silent)
{
    StartDecision d;
    if (commandLine == u"/exit") {
        d.sendClose = true;
    } else if (commandLine != u"/minimized" && commandLine != u"/hidden") {
        // An empty line shows the window and hands nothing over; "/answer" with silent set hands
        // its text over without showing the window.
        d.bringToFront = !silent;
        d.handOverText = !commandLine.empty();
    }
    return d;
}

bool FirstStartDials(const std::u16string &commandLine)
{
    return !commandLine.empty() && commandLine != u"/answer" && commandLine != u"/hangupall";
}

HandedCommand ClassifyHandedCommand(const std::u16string &text, std::u16string &trimmed)
{
    // Set whatever the result is. Text that matches no switch below counts as something to dial,
    // so "/Answer" is Dial.
    trimmed = TrimEnds(text, IsUnicodeWhiteSpace);
    if (trimmed.empty())
        return HandedCommand::None;
    if (trimmed == u"/answer")
        return HandedCommand::Answer;
    if (trimmed == u"/hangupall")
        return HandedCommand::HangUpAll;
    return HandedCommand::Dial;
}

namespace {

const char *UnansweredRequestOutcome(platform::InstanceRequest request, const std::u16string &commandLine,
                                     bool mayHaveActed)
{
    switch (request) {
    case platform::InstanceRequest::Close:
        return mayHaveActed ? "it may still close" : "it was not closed";
    case platform::InstanceRequest::Show:
        return mayHaveActed ? "its window may still be shown" : "its window was not shown";
    case platform::InstanceRequest::CopyData:
        break;
    }
    std::u16string trimmed;
    switch (ClassifyHandedCommand(commandLine, trimmed)) {
    case HandedCommand::Answer:
        return mayHaveActed ? "the ringing call may still be answered" : "no call was answered";
    case HandedCommand::HangUpAll:
        return mayHaveActed ? "the calls may still be hung up" : "no call was hung up";
    case HandedCommand::Dial:
        return mayHaveActed ? "the number may still be dialled" : "the number was not dialled";
    case HandedCommand::None:
        break;
    }
    return mayHaveActed ? "it may still act on the command line" : "the command line was not handed over";
}

} // namespace

std::string UnansweredHandOverMessage(const platform::HandOverResult &result,
                                      const std::vector<platform::InstanceMessage> &messages,
                                      const std::u16string &commandLine)
{
    const bool read = result.outcome == platform::HandOverOutcome::ReadNotAnswered;
    if (!read && result.outcome != platform::HandOverOutcome::NotRead)
        return {};
    std::string text = "the running instance does not answer";
    if (result.failed < messages.size()) {
        // failed is the index of the message that got no answer. With two messages, a read one at
        // index 0 means the last was not reached, so the wording is definite; at index 1 the last
        // was read and may still take effect.
        const bool mayHaveActed = read && result.failed + 1 == messages.size();
        text += "; ";
        text += UnansweredRequestOutcome(messages.back().request, commandLine, mayHaveActed);
    }
    return text;
}
