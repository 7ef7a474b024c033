#pragma once
// An INI settings file held in memory: sections "[name]" with "key=value"
// lines. Section and key names match without regard to case; the first of
// duplicate names wins. Saving keeps every line that was not changed as it
// was, in the file's own text encoding and line ends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads the file (UTF-8 with or without byte-order mark, bytes that are
    // not valid UTF-8 as Windows-1252, or UTF-16LE with byte-order mark).
    // False when it cannot be read; the content is then empty.
    bool Load(const std::u16string &path);

    // The value with surrounding blanks removed, and without its enclosing
    // double quotes; nothing when the key is absent.
    std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) const;
    std::vector<std::u16string> KeyNames(std::u16string_view section) const;
    std::vector<std::u16string> SectionNames() const;
    bool HasSection(std::u16string_view section) const;

    // Sets a key, adding the section and the key as needed. Refuses names or
    // values that would break the line structure (line breaks; "]" in a
    // section name; "=" in a key name or a key starting with "[").
    bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void DeleteKey(std::u16string_view section, std::u16string_view key);
    void DeleteSection(std::u16string_view section);

    bool changed() const { return changed_; }

    // Writes the file whole and atomically; true at once when nothing changed.
    // Refused when the file exists but could not be read, so it is never
    // replaced by a partial copy. A file that holds a password is made
    // readable by its owner only.
    bool Save(const std::u16string &path);

    // Some "password" key has a value (an account's stored password).
    bool HoldsPassword() const;

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le };
    struct Line {
        std::u16string text;
        std::optional<std::string> raw; // original bytes of an unchanged UTF-8 line
    };
    struct Span {
        std::size_t header;
        std::size_t end; // one past the section's last line
    };

    std::optional<Span> FindSection(std::u16string_view section) const;
    std::optional<std::size_t> FindKey(const Span &span, std::u16string_view key) const;

    std::vector<Line> lines_;
    Encoding encoding_ = Encoding::Utf8;
    std::string eol_ = "\n";
    bool finalEol_ = true;
    bool changed_ = false;
    bool unreadable_ = false;
};

} // namespace platform
