#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// iconv's name of a Windows code page number.
std::string CharsetName(unsigned codePage)
{
    if (codePage == kAnsiCodePage) codePage = SystemAnsiCodePage();
    switch (codePage) {
        case 65001: return "UTF-8";
        case 20127: return "ASCII";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 54936: return "GB18030";
        case 28603: return "ISO-8859-13";
        case 28605: return "ISO-8859-15";
        default: break;
    }
    if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

class Converter {
public:
    Converter(const std::string &to, const std::string &from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

void AppendUtf16Le(const char *bytes, std::size_t count, std::u16string &out)
{
    for (std::size_t i = 0; i + 1 < count; i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

}  // namespace

unsigned SystemAnsiCodePage()
{
    return kUtf8CodePage;
}

unsigned DefaultAnsiCodePageOfLocale(std::uint16_t localeId)
{
    struct Language {
        unsigned short primary;
        unsigned short codePage;
    };
    // clang-format off
    static constexpr Language kLanguages[] = {
        // Cyrillic: Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh,
        // Kyrgyz, Tatar, Mongolian
        {0x02, 1251}, {0x19, 1251}, {0x22, 1251}, {0x23, 1251}, {0x2F, 1251}, {0x3F, 1251},
        {0x40, 1251}, {0x44, 1251}, {0x50, 1251},
        // Central European: Czech, Hungarian, Polish, Romanian, Slovak, Albanian,
        // Slovenian, and Croatian/Serbian/Bosnian in Latin script
        {0x05, 1250}, {0x0E, 1250}, {0x15, 1250}, {0x18, 1250}, {0x1B, 1250}, {0x1C, 1250},
        {0x24, 1250}, {0x1A, 1250},
        {0x08, 1253},                              // Greek
        {0x1F, 1254}, {0x2C, 1254}, {0x43, 1254},  // Turkish, Azeri and Uzbek in Latin script
        {0x0D, 1255},                              // Hebrew
        {0x01, 1256}, {0x20, 1256}, {0x29, 1256},  // Arabic, Urdu, Farsi
        {0x25, 1257}, {0x26, 1257}, {0x27, 1257},  // Estonian, Latvian, Lithuanian
        {0x2A, 1258},                              // Vietnamese
        {0x1E, 874},                               // Thai
        {0x11, 932},                               // Japanese
        {0x04, 950},                               // Chinese (traditional unless below)
        {0x12, 949},                               // Korean
        // Western European and other languages written in Latin-1
        {0x03, 1252}, {0x06, 1252}, {0x07, 1252}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252},
        {0x0C, 1252}, {0x0F, 1252}, {0x10, 1252}, {0x13, 1252}, {0x14, 1252}, {0x16, 1252},
        {0x1D, 1252}, {0x21, 1252}, {0x2D, 1252}, {0x36, 1252}, {0x38, 1252}, {0x3C, 1252},
        {0x3E, 1252}, {0x41, 1252}, {0x52, 1252}, {0x56, 1252}, {0x62, 1252}, {0x6E, 1252},
    };
    // clang-format on
    const unsigned primary = localeId & 0x3FF;
    const unsigned sub = localeId >> 10;
    // Locales whose script differs from the rest of their language.
    if (primary == 0x1A && (sub == 0x03 || sub == 0x07 || sub == 0x08)) return 1251;  // Cyrillic
    if ((primary == 0x2C || primary == 0x43) && sub == 0x02) return 1251;  // Cyrillic
    if (primary == 0x04 && (sub == 0x02 || sub == 0x04)) return 936;  // PRC, Singapore
    for (const Language &language : kLanguages)
        if (language.primary == primary) return language.codePage;
    return 0;
}

bool IsDbcsLeadByte(unsigned codePage, unsigned char byte)
{
    switch (codePage) {
        case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 936:
        case 949:
        case 950: return byte >= 0x81 && byte <= 0xFE;
        default: return false;
    }
}

namespace {

// Runs iconv over the whole input, then flushes its shift state. Every chunk
// of output goes to `sink`. A conversion error calls `recover` with the input
// position: it returns false to give up, or true after stepping over the bad
// input. The result is false when the conversion gave up.
template <typename Sink, typename Recover>
bool ConvertAll(iconv_t conv, char *in, std::size_t inLeft, Sink sink, Recover recover)
{
    char buffer[1024];
    bool flushed = false;
    while (!flushed) {
        char *outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc;
        if (inLeft) {
            rc = iconv(conv, &in, &inLeft, &outPtr, &outLeft);
        } else {
            rc = iconv(conv, nullptr, nullptr, &outPtr, &outLeft);
            flushed = rc != static_cast<std::size_t>(-1);
        }
        const int err = errno;
        sink(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (!recover(err, in, inLeft)) return false;
    }
    return true;
}

}  // namespace

bool MultiByteToWide(unsigned codePage, const char *bytes, std::size_t length, std::u16string &out)
{
    out.clear();
    if (length == 0) return true;
    Converter conv("UTF-16LE", CharsetName(codePage));
    if (!conv.ok() || bytes == nullptr) return false;

    const bool ok = ConvertAll(
        conv.get(), const_cast<char *>(bytes), length,
        [&](const char *chunk, std::size_t count) { AppendUtf16Le(chunk, count, out); },
        [](int, char *&, std::size_t &) { return false; });  // invalid or truncated sequence
    if (!ok) out.clear();
    return ok;
}

bool WideToMultiByte(unsigned codePage, const char16_t *units, std::size_t length, std::string &out,
                     char defaultChar)
{
    out.clear();
    Converter conv(CharsetName(codePage), "UTF-16LE");
    if (!conv.ok()) return false;
    if (length == 0 || units == nullptr) return true;

    std::string le;
    le.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        le.push_back(static_cast<char>(units[i] & 0xFF));
        le.push_back(static_cast<char>(units[i] >> 8));
    }
    const bool ok = ConvertAll(
        conv.get(), le.data(), le.size(),
        [&](const char *chunk, std::size_t count) { out.append(chunk, count); },
        [&](int err, char *&in, std::size_t &inLeft) {
            if (err != EILSEQ && err != EINVAL) return false;
            // A character the code page lacks, or a broken surrogate: write the
            // default character and step over it (both units of a proper pair).
            std::size_t skip = 2;
            if (inLeft >= 4) {
                const unsigned first =
                    static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
                const unsigned second =
                    static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
                if (first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) skip = 4;
            }
            if (skip > inLeft) skip = inLeft;
            in += skip;
            inLeft -= skip;
            out.push_back(defaultChar);
            return true;
        });
    if (!ok) out.clear();
    return ok;
}

}  // namespace platform
