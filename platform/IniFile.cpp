/*
 * Holds a settings file as a plain list of lines and answers lookups by scanning that list, so
 * untouched comments, blank lines and odd lines survive a rewrite. Load splits the file into lines
 * and notes its encoding, its line end and whether the last line was ended; Save joins the lines
 * again with the same three. Edits replace, insert or erase whole lines and set changed_, without
 * which Save writes nothing. Load has to come before the edits, since it discards what the object
 * held. Line positions found by FindSection and FindKey hold only until the next insert or erase.
 */
#include "platform/IniFile.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace platform {

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The result is a view into the caller's text, so it must not outlive that text.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The section name when the line is a header.
std::optional<std::u16string_view> HeaderName(std::u16string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != u'[')
        return std::nullopt;
    line.remove_prefix(1);
    // A header without its closing bracket still counts: "[Main" gives "Main". Text after the
    // first "]" is ignored, so "[ Main ] x" gives "Main" too.
    const auto close = line.find(u']');
    return Trim(close == std::u16string_view::npos ? line : line.substr(0, close));
}

// Splits a "key=value" line; false for a line without "=".
bool SplitKey(std::u16string_view line, std::u16string_view &key, std::u16string_view &value)
{
    // Only the first "=" divides the line: "a=b=c" has the key "a" and the value "b=c".
    const auto eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

bool HasLineBreak(std::u16string_view s)
{
    return s.find_first_of(u"\r\n") != std::u16string_view::npos ||
           s.find(u'\0') != std::u16string_view::npos;
}

std::u16string KeyLine(std::u16string_view key, std::u16string_view value)
{
    std::u16string line(key);
    line += u'=';
    line += value;
    return line;
}

} // namespace

bool IniFile::Load(const std::u16string &path)
{
    *this = IniFile();
    std::string bytes;
    if (!ReadFileContents(path, bytes)) {
        // A missing file leaves this false, so Save may create it. A file that exists but did not
        // open sets it, and Save then refuses to write changes over content that was never seen.
        unreadable_ = PathExists(path);
        return false;
    }

    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding_ = Encoding::Utf16Le;
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Starts behind the two mark bytes and joins pairs, low byte first: 41 00 becomes 0x0041.
        // The bound i + 1 drops an odd last byte instead of reading past the end.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        const auto nl = text.find(u'\n');
        // The first line break decides the line end for the whole file; nl > 0 guards the look at
        // the character before it.
        eol_ = (nl != std::u16string::npos && nl > 0 && text[nl - 1] == u'\r') ? "\r\n" : "\n";
        // Splitting gives the same lines for "a\nb" and "a\nb\n", so this flag keeps the
        // difference for Save. Empty text counts as ended, which gives lines added later a final
        // line end.
        finalEol_ = text.empty() || text.back() == u'\n';
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = text.size();
            std::u16string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            lines_.push_back({std::move(line), std::nullopt});
            // Steps over the line break; after a last line without one, start lands past the size
            // and the loop ends.
            start = end + 1;
        }
        return true;
    }

    std::string_view view(bytes);
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding_ = Encoding::Utf8Bom;
        view.remove_prefix(3);
    }
    const auto nl = view.find('\n');
    eol_ = (nl != std::string_view::npos && nl > 0 && view[nl - 1] == '\r') ? "\r\n" : "\n";
    finalEol_ = view.empty() || view.back() == '\n';
    // One more than the line breaks, for a last line that has none: "a\nb" has one break and two
    // lines.
    lines_.reserve(static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n')) + 1);
    std::size_t start = 0;
    while (start < view.size()) {
        auto end = view.find('\n', start);
        if (end == std::string_view::npos)
            end = view.size();
        std::string_view raw = view.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // The original bytes are kept only where the text would not write
        // them back the same (bytes that are not UTF-8), which saves most of
        // the memory of a large file.
        std::u16string text = Utf16FromUtf8Lenient(raw);
        std::optional<std::string> original;
        // A lone byte E9, for example, reads as U+00E9 but would be written back as C3 A9, so this
        // line keeps its byte.
        if (Utf8FromUtf16(text) != raw)
            original = std::string(raw);
        lines_.push_back({std::move(text), std::move(original)});
        start = end + 1;
    }
    return true;
}

std::optional<IniFile::Span> IniFile::FindSection(std::u16string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i].text);
        if (!name || !EqualsNoCase(*name, section))
            continue;
        std::size_t end = i + 1;
        // The section runs up to the next header of any name, or to the end of the file, and so
        // includes its trailing blank lines.
        while (end < lines_.size() && !HeaderName(lines_[end].text))
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::FindKey(const Span &span, std::u16string_view key) const
{
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        std::u16string_view k, v;
        if (SplitKey(lines_[i].text, k, v) && EqualsNoCase(k, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::u16string> IniFile::Get(std::u16string_view section, std::u16string_view key) const
{
    const auto span = FindSection(section);
    if (!span)
        return std::nullopt;
    const auto line = FindKey(*span, key);
    if (!line)
        return std::nullopt;
    std::u16string_view k, v;
    SplitKey(lines_[*line].text, k, v);
    // Blanks were trimmed before this, so quotes protect the blanks inside them. The size check
    // keeps a value that is a single quote character from counting as both ends.
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"')
        v = v.substr(1, v.size() - 2);
    return std::u16string(v);
}

std::vector<std::u16string> IniFile::KeyNames(std::u16string_view section) const
{
    std::vector<std::u16string> names;
    const auto span = FindSection(section);
    if (!span)
        return names;
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        std::u16string_view k, v;
        if (SplitKey(lines_[i].text, k, v))
            names.emplace_back(k);
    }
    return names;
}

std::vector<std::u16string> IniFile::SectionNames() const
{
    std::vector<std::u16string> names;
    for (const auto &line : lines_)
        if (const auto name = HeaderName(line.text))
            names.emplace_back(*name);
    return names;
}

bool IniFile::HasSection(std::u16string_view section) const
{
    return FindSection(section).has_value();
}

bool IniFile::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    // All refusals come before the first change, so a false result leaves the lines and changed_
    // as they were.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(u']') != std::u16string_view::npos || key.find(u'=') != std::u16string_view::npos ||
        Trim(key).empty() || Trim(key).front() == u'[')
        return false;

    auto span = FindSection(section);
    if (!span) {
        std::u16string header = u"[";
        header += section;
        header += u']';
        // The header must go in directly before its key, because a key belongs to the nearest
        // header above it.
        lines_.push_back({std::move(header), std::nullopt});
        lines_.push_back({KeyLine(key, value), std::nullopt});
        changed_ = true;
        return true;
    }
    if (const auto at = FindKey(*span, key)) {
        std::u16string_view k, v;
        SplitKey(lines_[*at].text, k, v);
        // Keeps the key as the file spells it but drops blanks around "=": setting "name" to 2
        // turns "Name = 1" into "Name=2". KeyLine copies k, a view into the old line, before that
        // line is replaced.
        std::u16string line = KeyLine(k, value);
        if (line != lines_[*at].text) {
            // Clearing raw matters here: Save prefers raw to text and would otherwise write the
            // old bytes.
            lines_[*at] = {std::move(line), std::nullopt};
            changed_ = true;
        }
        return true;
    }
    // After the section's last non-blank line, so blank separators stay.
    std::size_t at = span->end;
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, this goes from
    // 3 down to 2, and the new key lands before the blank line. It never passes the header itself.
    while (at > span->header + 1 && Trim(lines_[at - 1].text).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), {KeyLine(key, value), std::nullopt});
    changed_ = true;
    return true;
}

void IniFile::DeleteKey(std::u16string_view section, std::u16string_view key)
{
    const auto span = FindSection(section);
    if (!span)
        return;
    // Only the first match goes. If the section holds the key twice, the second one becomes the
    // value that Get finds.
    if (const auto at = FindKey(*span, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
        changed_ = true;
    }
}

void IniFile::DeleteSection(std::u16string_view section)
{
    const auto span = FindSection(section);
    if (!span)
        return;
    // Takes the header and all lines up to the next header, comments included. A later section of
    // the same name stays and is found from then on.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
    changed_ = true;
}

bool IniFile::HoldsPassword() const
{
    // Looks through all sections, since one stored password anywhere decides the access mode of
    // the whole file. An empty value or a bare pair of quotes does not count.
    for (const Line &line : lines_) {
        std::u16string_view k, v;
        if (SplitKey(line.text, k, v) && EqualsNoCase(k, u"password") && !v.empty() && v != u"\"\"")
            return true;
    }
    return false;
}

bool IniFile::Save(const std::u16string &path)
{
    if (!changed_)
        return true;
    if (unreadable_)
        return false;
    std::string bytes;
    if (encoding_ == Encoding::Utf16Le) {
        std::u16string text;
        const std::u16string eol = eol_ == "\r\n" ? u"\r\n" : u"\n";
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            text += lines_[i].text;
            // The last line gets a line end only if the file had one; lines before it need one in
            // any case to stay apart.
            if (i + 1 < lines_.size() || finalEol_)
                text += eol;
        }
        bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else {
        if (encoding_ == Encoding::Utf8Bom)
            bytes = "\xEF\xBB\xBF";
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Kept bytes go out untouched, while lines without them are encoded as UTF-8.
            bytes += lines_[i].raw ? *lines_[i].raw : Utf8FromUtf16(lines_[i].text);
            if (i + 1 < lines_.size() || finalEol_)
                bytes += eol_;
        }
    }
    if (!ReplaceFileContents(path, bytes, HoldsPassword()))
        return false;
    // Cleared only after the write succeeded, so a failed Save can be tried again with the edits
    // still pending.
    changed_ = false;
    return true;
}

} // namespace platform
