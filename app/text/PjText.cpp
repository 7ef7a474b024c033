/*
 * Carries text between the stack's counted strings and UTF-16, and turns status codes into
 * translated messages. ReportPjStatus gets its message from DescribePjStatus and passes it to
 * ReportStatusText, which picks the reporter. The only state is the program's reporter, held in an
 * atomic so that it can be replaced while other threads report.
 */
#include "app/text/PjText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pj/errno.h>

#include "app/text/LanguagePack.h"
#include "app/text/Utf8Conversion.h"
#include "platform/codepage.h"

namespace {

void WriteToStderr(const std::u16string &text)
{
    char *utf8 = Utf8FromText(text);
    std::fprintf(stderr, "%s\n", utf8 ? utf8 : "");
    std::free(utf8);
}

std::atomic<PjStatusReporter> statusReporter{&WriteToStderr};

}  // namespace

std::u16string TextFromPjStr(const pj_str_t &s, bool utf8)
{
    std::string narrow;
    if (s.ptr != nullptr && s.slen > 0) {
        const std::size_t length = static_cast<std::size_t>(s.slen);
        const void *zero = std::memchr(s.ptr, 0, length);
        narrow.assign(s.ptr, zero ? static_cast<const char *>(zero) - s.ptr : length);
    }
    std::u16string text;
    if (utf8) {
        // The call also overwrites narrow with ANSI text; only the wide copy is used, and it has
        // to be freed here.
        char16_t *wide = nullptr;
        if (Utf8ToCodePage(narrow.data(), platform::kAnsiCodePage, &wide) != nullptr && wide) text = wide;
        std::free(wide);
    } else {
        platform::MultiByteToWide(platform::kAnsiCodePage, narrow.data(), narrow.size(), text);
    }
    return text;
}

char *Utf8FromText(const std::u16string &text)
{
    return Utf8FromUtf16(text.c_str());
}

pj_str_t PjStrFromText(const std::u16string &text)
{
    pj_str_t s;
    s.ptr = Utf8FromText(text);
    s.slen = s.ptr ? static_cast<pj_ssize_t>(std::strlen(s.ptr)) : 0;
    return s;
}

std::u16string DescribePjStatus(pj_status_t status)
{
    char buffer[80];
    const pj_str_t message = pj_strerror(status, buffer, sizeof buffer);
    std::string text(message.ptr, message.slen > 0 ? static_cast<std::size_t>(message.slen) : 0);
    // Drop the parenthesised code name and the blank before it.
    const std::size_t open = text.rfind('(');
    // The last parenthesis is the one searched for, so earlier ones survive: "Not found
    // (PJ_ENOTFOUND)" has it at 10 and is cut to 9 characters.
    if (open != std::string::npos) text.resize(open > 0 ? open - 1 : 0);
    // Must come before the lookup, which goes by the English text.
    if (text == "Invalid Request URI" || text == "Invalid URI") text = "Invalid number";
    // A long system text may have been cut inside a multi-byte character:
    // such a tail is dropped rather than losing the whole text.
    std::u16string wide;
    // Tries the whole text, then one to three bytes less. It stops at an ASCII byte, which cannot
    // belong to a cut UTF-8 character.
    for (int tail = 0; tail < 4 && tail <= static_cast<int>(text.size()); ++tail) {
        if (tail > 0 && static_cast<unsigned char>(text[text.size() - tail]) < 0x80) break;
        if (platform::MultiByteToWide(platform::kAnsiCodePage, text.data(), text.size() - tail, wide)) break;
    }
    return LookUpTranslation(wide);
}

void SetPjStatusReporter(PjStatusReporter reporter)
{
    // A null reporter brings back the one for stderr, so the stored pointer is never null.
    statusReporter.store(reporter ? reporter : &WriteToStderr);
}

bool ReportPjStatus(pj_status_t status, PjStatusReporter reporter)
{
    if (status == PJ_SUCCESS) return false;
    ReportStatusText(DescribePjStatus(status), reporter);
    return true;
}

void ReportStatusText(const std::u16string &text, PjStatusReporter reporter)
{
    (reporter != nullptr ? reporter : statusReporter.load())(text);
}
