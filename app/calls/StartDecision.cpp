#include "app/calls/StartDecision.h"

#include "app/text/TrimText.h"
#include "platform/Utf.h"

std::u16string JoinCommandLine(int argc, const char *const *argv)
{
    std::u16string line;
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
    trimmed = TrimEnds(text, IsUnicodeWhiteSpace);
    if (trimmed.empty())
        return HandedCommand::None;
    if (trimmed == u"/answer")
        return HandedCommand::Answer;
    if (trimmed == u"/hangupall")
        return HandedCommand::HangUpAll;
    return HandedCommand::Dial;
}
