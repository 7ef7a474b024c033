#pragma once
// Starting another program in the background, the way a user's configured
// helper is started: the program path and each argument are handed to the
// new process as they are (an argument vector, no shell), so no text in an
// argument is ever read as a command, a redirection or an option of ours.

#include <string>
#include <vector>

namespace platform {

// Starts program (a path, or a name looked up in PATH) with the arguments
// after it, standard input from /dev/null, and returns without waiting; the
// finished process is reaped in the background. argv[0] is the program text.
// False when the program text is empty or the process could not be started.
bool StartProgram(const std::string &program, const std::vector<std::string> &arguments);

} // namespace platform
