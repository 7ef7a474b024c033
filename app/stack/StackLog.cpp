#include "app/stack/StackLog.h"

#include <cstdarg>
#include <cstdio>

void WriteStackLog(int /*level*/, const char *data, int length)
{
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
    switch (level) {
    case 1: PJ_LOG(1, (kLogSender, "%s", text)); break;
    case 2: PJ_LOG(2, (kLogSender, "%s", text)); break;
    case 3: PJ_LOG(3, (kLogSender, "%s", text)); break;
    case 4: PJ_LOG(4, (kLogSender, "%s", text)); break;
    default: PJ_LOG(5, (kLogSender, "%s", text)); break;
    }
}
