#pragma once
// The stack's log: where its lines go, and the program's own lines in it.

#include <pjsua-lib/pjsua.h>

// The sender name of the application's own log lines.
inline constexpr char kLogSender[] = "mainDlg";

// Writes stack log text to standard error.
void WriteStackLog(int level, const char *data, int length);

// The stack's default logging configuration, written to standard error.
pjsua_logging_config StackLoggingConfig();

// Writes one line of the application (sender "mainDlg") to the stack's log at
// the level (1 errors ... 5 traces), when the log level lets it through.
void LogLine(int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Logs a failure as an error line, "what: the status's text [status=N]", as
// the stack does at its own failures.
void LogStackFailure(const char *what, pj_status_t status);

// The error lines this thread has written to the log so far (the stack's
// and the program's).
unsigned ErrorLinesLogged();

// Runs a stack call and returns its status. A failure that the stack did not
// log itself while it ran (it logs many, not all) is logged here as
// LogStackFailure does: once, where the program would otherwise lose it.
template <class Call>
pj_status_t CallLoggingFailure(const char *what, Call call)
{
    const unsigned before = ErrorLinesLogged();
    const pj_status_t status = call();
    if (status != PJ_SUCCESS && ErrorLinesLogged() == before)
        LogStackFailure(what, status);
    return status;
}
