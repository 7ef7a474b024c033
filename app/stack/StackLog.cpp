#include "app/stack/StackLog.h"

#include <pjsua-lib/pjsua.h>

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <ctime>

namespace {

// Counted per thread: a line another thread writes meanwhile says nothing
// of a call made on this one.
thread_local unsigned errorLines = 0;

} // namespace

unsigned ErrorLinesLogged()
{
    return errorLines;
}

void WriteStackLog(int level, const char *data, int length)
{
    if (level <= 1)
        ++errorLines;
    std::fwrite(data, 1, static_cast<std::size_t>(length), stderr);
    std::fflush(stderr);
}

pjsua_logging_config StackLoggingConfig()
{
    pjsua_logging_config config;
    pjsua_logging_config_default(&config);
    config.cb = &WriteStackLog;
    return config;
}

void LogLine(int level, const char *format, ...)
{
    if (level > pj_log_get_level())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (pjsua_get_state() == PJSUA_STATE_NULL) {
        // No stack (not yet, or no longer after a failed start): the stack's
        // log functions need its library set up, so the line is written in
        // the same form directly.
        timeval now {};
        gettimeofday(&now, nullptr);
        std::tm local {};
        localtime_r(&now.tv_sec, &local);
        char line[600];
        const int length = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d %22s  %s\n", local.tm_hour,
                                         local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000),
                                         kLogSender, text);
        if (length > 0)
            WriteStackLog(level, line, std::min(length, static_cast<int>(sizeof line) - 1));
        return;
    }
    switch (level) {
    case 1: PJ_LOG(1, (kLogSender, "%s", text)); break;
    case 2: PJ_LOG(2, (kLogSender, "%s", text)); break;
    case 3: PJ_LOG(3, (kLogSender, "%s", text)); break;
    case 4: PJ_LOG(4, (kLogSender, "%s", text)); break;
    default: PJ_LOG(5, (kLogSender, "%s", text)); break;
    }
}

void LogStackFailure(const char *what, pj_status_t status)
{
    char buffer[PJ_ERR_MSG_SIZE];
    const pj_str_t text = pj_strerror(status, buffer, sizeof buffer);
    LogLine(1, "%s: %.*s [status=%d]", what, static_cast<int>(text.slen), text.ptr, static_cast<int>(status));
}
