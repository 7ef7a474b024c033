/*
 * Starts a given command with the peer's user as its only argument, both converted to UTF-8, and
 * logs a failed start.
 */
#include "app/calls/ExternalCommands.h"

#include <cstdlib>

#include "app/calls/CallHandlingRules.h"
#include "app/stack/StackLog.h"
#include "app/text/PjText.h"
#include "platform/ProgramLauncher.h"

namespace {

std::string Utf8(const std::u16string &text)
{
    // The converted buffer is owned here: it is copied, then freed, and null becomes an empty
    // string.
    char *bytes = Utf8FromText(text);
    std::string result = bytes ? bytes : "";
    std::free(bytes);
    return result;
}

} // namespace

bool RunCallCommand(const std::u16string &command, const std::u16string &peerUser)
{
    if (command.empty())
        return false;
    const std::string program = Utf8(command);
    if (!platform::StartProgram(program, {Utf8(CommandArgument(peerUser))})) {
        LogLine(1, "Unable to start %s", program.c_str());
        return false;
    }
    return true;
}
