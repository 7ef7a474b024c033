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

// Logs a failure of the stack as an error line, "what: the status's text
// [status=N]", as the stack does at its own failures. For a failure that
// reaches the program without a line of the stack's own that gives its
// cause, once, where the status would otherwise be lost.
void LogStackFailure(const char *what, pj_status_t status);
