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
