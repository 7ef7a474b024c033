#include "app/StartDecision.h"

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

StartDecision DecideStart(const std::u16string &commandLine, bool instanceFound, bool silent)
{
    StartDecision d;
    if (!instanceFound) {
        d.runAsFirstInstance = commandLine != u"/exit";
        return d;
    }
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

namespace {

bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x3000 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x1680;
}

} // namespace

HandedCommand ClassifyHandedCommand(const std::u16string &text, std::u16string &trimmed)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    trimmed = text.substr(begin, end - begin);
    if (trimmed.empty())
        return HandedCommand::None;
    if (trimmed == u"/answer")
        return HandedCommand::Answer;
    if (trimmed == u"/hangupall")
        return HandedCommand::HangUpAll;
    return HandedCommand::Dial;
}
