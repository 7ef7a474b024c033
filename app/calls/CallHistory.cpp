/*
 * Keeps the call history in memory as a list with the newest entry first and mirrors it, one value
 * per entry, in a ring of numbered keys in the settings file. Load reads the values and Arrange
 * parses them and works out where the ring was last written. RecordCall then adds entries at the
 * next key, and the update methods find an entry again by its Call-ID, so they reach calls made in
 * this run. Each change goes through Save, which writes that one key and moves the next key on.
 * The free functions turn entries into stored values and back, and filter and compare rows for
 * display.
 */
#include "app/calls/CallHistory.h"

#include <algorithm>
#include <cwctype>

#include "app/stack/AddressHelpers.h"
#include "platform/IniFile.h"
#include "platform/NumberText.h"

namespace {

constexpr char16_t kSection[] = u"Calls";
constexpr char16_t kNull[] = u"null";
// Both the parser and the text comparison cut at this length, so text beyond it neither reaches an
// entry nor affects the sort order.
constexpr std::size_t kValueChars = 255;

// Only a semicolon forces the escaped form. A percent sign alone stays plain, because a plain
// value is read back without Unescape.
bool NeedsEscape(const std::u16string &text)
{
    return text.find(u';') != std::u16string::npos;
}

// The percent sign is escaped too, so that text which already looks like a code survives: "%3B" is
// written as "%253B" and comes back as "%3B".
std::u16string Escape(const std::u16string &text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u';')
            out += u"%3B";
        else if (c == u'%')
            out += u"%25";
        else
            out += c;
    }
    return out;
}

// Undoes Escape in one pass from left to right. Decoded characters are not looked at again, so
// "%253B" gives "%3B" and not a semicolon. A percent sign that starts neither code is kept as it
// is.
std::u16string Unescape(const std::u16string &text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two more characters must follow the percent sign; a code cut short at the end of the
        // text is copied literally.
        if (text[i] == u'%' && i + 2 < text.size()) {
            const std::u16string code = text.substr(i + 1, 2);
            if (code == u"3B" || code == u"3b") {
                out += u';';
                i += 2;
                continue;
            }
            if (code == u"25") {
                out += u'%';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Decimal text read as atoi reads it.
int Atoi(const std::u16string &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The value is held at 2147483648 after each digit, so a long run of digits cannot
        // overflow it. That is one more than the largest int because the smallest int,
        // -2147483648, needs it; the final clamp brings the positive case down to 2147483647.
        value = value * 10 + (text[i] - u'0');
        if (value > 0x7fffffffLL + 1)
            value = 0x7fffffffLL + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, -0x7fffffffLL - 1, 0x7fffffffLL));
}

// Works on one code unit at a time with the C locale's rules, so the length of the text stays the
// same.
std::u16string Upper(const std::u16string &text)
{
    std::u16string out = text;
    for (char16_t &c : out)
        c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

// Compares code units, not by language rules, so "Z" sorts before "a". The result is reduced to
// -1, 0 or 1.
int CompareTexts(const std::u16string &a, const std::u16string &b)
{
    const std::u16string x = a.substr(0, kValueChars);
    const std::u16string y = b.substr(0, kValueChars);
    const int r = x.compare(y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares instead of subtracting, so that values far apart cannot overflow the result.
int CompareNumbers(long long a, long long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

std::u16string FormatHistoryEntry(const CallHistoryEntry &entry)
{
    // An entry without a number is a deleted one. It still needs a value that isn't empty, because
    // an empty value ends the ring when it is read.
    if (entry.number.empty())
        return kNull;
    // One semicolon in either field puts both into the escaped form, since the leading mark
    // applies to the whole value.
    const bool escaped = NeedsEscape(entry.number) || NeedsEscape(entry.name);
    std::u16string value;
    if (escaped)
        value = u";" + Escape(entry.number) + u";" + Escape(entry.name);
    else
        value = entry.number + u";" + entry.name;
    value += u";" + platform::TextFromDecimal(entry.type) + u";" + platform::TextFromDecimal(entry.time) + u";" +
             platform::TextFromDecimal(entry.duration) + u";" + entry.info;
    return value;
}

// Peels off one field per semicolon found, and stops at the first that is missing. For
// ";a%3Bb;Ann;1;1000;60;OK" the leading mark is removed, the fields are split, and then the number
// becomes "a;b", with type 1, time 1000 and duration 60.
void ParseHistoryEntry(const std::u16string &stored, CallHistoryEntry &entry)
{
    std::u16string value = stored.substr(0, kValueChars);
    const bool escaped = !value.empty() && value[0] == u';';
    if (escaped)
        value.erase(0, 1);
    // Defaults for a value with too few separators: "5;Ann" gives number "5", but the name stays
    // "5;Ann" because no second semicolon closes it.
    entry.number = value;
    entry.name = value;
    entry.type = 0;
    entry.time = 0;
    entry.duration = 0;
    entry.info.clear();

    std::size_t first = value.find(u';');
    if (first != std::u16string::npos) {
        entry.number = value.substr(0, first);
        const std::size_t second = value.find(u';', first + 1);
        if (second != std::u16string::npos) {
            entry.name = value.substr(first + 1, second - first - 1);
            const std::size_t third = value.find(u';', second + 1);
            if (third != std::u16string::npos) {
                const int type = Atoi(value.substr(second + 1, third - second - 1));
                // Time and duration, like the type, are read only when a semicolon follows them,
                // so a value cut off within a number does not yield a wrong, shorter one.
                entry.type = type < 0 || type > 2 ? 0 : type;
                const std::size_t fourth = value.find(u';', third + 1);
                if (fourth != std::u16string::npos) {
                    entry.time = Atoi(value.substr(third + 1, fourth - third - 1));
                    const std::size_t fifth = value.find(u';', fourth + 1);
                    if (fifth != std::u16string::npos) {
                        entry.duration = Atoi(value.substr(fourth + 1, fifth - fourth - 1));
                        const std::size_t sixth = value.find(u';', fifth + 1);
                        entry.info = value.substr(fifth + 1, sixth == std::u16string::npos
                                                                 ? std::u16string::npos
                                                                 : sixth - fifth - 1);
                    }
                }
            }
        }
    }
    // Decoding must wait until the fields are split, or a decoded semicolon would be taken for a
    // separator.
    if (escaped) {
        entry.number = Unescape(entry.number);
        entry.name = Unescape(entry.name);
    }
}

std::u16string HistoryNumberText(const CallHistoryEntry &entry)
{
    // A call records its tab's name, which for a caller with a display name
    // already ends in the number in brackets: it is not shown twice.
    const std::u16string bracketed = u" (" + entry.number + u")";
    // The name must be longer than the bracketed number, so something has to stand before it. "Ann
    // (100)" with number "100" is shown unchanged, while "Ann" becomes "Ann (100)".
    const bool named = entry.name.size() > bracketed.size() &&
                       entry.name.compare(entry.name.size() - bracketed.size(), bracketed.size(), bracketed) == 0;
    if (entry.name != entry.number && !named)
        return entry.name + bracketed;
    return entry.name;
}

bool HistoryFilterShows(const std::u16string &filter, const CallHistoryEntry &entry)
{
    if (filter.empty())
        return true;
    // Both sides are raised to upper case, and the name and number are searched separately, so a
    // filter cannot match across the two.
    const std::u16string f = Upper(filter);
    return Upper(entry.name).find(f) != std::u16string::npos || Upper(entry.number).find(f) != std::u16string::npos;
}

int CompareHistoryRows(const CallHistoryEntry &a, const CallHistoryEntry &b, int column, bool ascending)
{
    // Descending order swaps the operands rather than negating the result; equal rows compare as 0
    // either way.
    const CallHistoryEntry &x = ascending ? a : b;
    const CallHistoryEntry &y = ascending ? b : a;
    switch (column) {
    case 0:
        return CompareTexts(HistoryNumberText(x), HistoryNumberText(y));
    case 1:
        return CompareNumbers(x.time, y.time);
    case 2:
        return CompareNumbers(x.duration, y.duration);
    case 3:
        return CompareTexts(x.info, y.info);
    default:
        return 0;
    }
}

void CallHistory::Load()
{
    platform::IniFile ini;
    ini.Load(iniFilePath_);
    std::vector<std::u16string> values;
    // Reading stops at the first key that is missing or empty, which is why Delete writes "null"
    // instead of leaving a gap.
    for (int i = 0; i < kHistoryRingSize; ++i) {
        std::u16string value = ini.Get(kSection, platform::TextFromDecimal(i)).value_or(std::u16string());
        if (value.empty())
            break;
        values.push_back(std::move(value));
    }
    Arrange(values);
}

// Rebuilds the display order from key order. While times do not fall, each entry goes to the top;
// the first older time marks the point where the ring was last overwritten, and entries from there
// on go below that newer block. Times 50, 60, 30, 40 under keys 0 to 3 give the rows 60, 50, 40,
// 30, and the next key is 2.
void CallHistory::Arrange(const std::vector<std::u16string> &values)
{
    entries_.clear();
    nextKey_ = 0;
    int splitRow = -1;
    std::int32_t newestTime = 0;
    for (std::size_t i = 0; i < values.size() && !values[i].empty(); ++i) {
        // A deleted entry yields no row but still uses up its key, as keys come from the position
        // in the list.
        if (values[i] == kNull)
            continue;
        CallHistoryEntry entry;
        ParseHistoryEntry(values[i], entry);
        entry.key = static_cast<int>(i);
        // Call-IDs are not in the stored value, so they are restored from the map by key.
        auto id = callIds_.find(entry.key);
        if (id != callIds_.end())
            entry.sipCallId = id->second;
        if (splitRow == -1 && newestTime <= entry.time) {
            newestTime = entry.time;
            nextKey_ = entry.key;
            entries_.insert(entries_.begin(), std::move(entry));
        } else {
            // The split row is fixed once. Inserting each later entry there pushes the earlier
            // ones down, so the older block is newest first as well.
            if (splitRow == -1)
                splitRow = static_cast<int>(entries_.size());
            entries_.insert(entries_.begin() + splitRow, std::move(entry));
        }
    }
    // Until here nextKey_ is the key of the newest entry; the next call goes one past it. After
    // key 999 this gives 1000, which RecordCall wraps to 0.
    if (!values.empty())
        nextKey_ += 1;
}

CallHistory::Change CallHistory::RecordCall(const std::u16string &address, const std::u16string &name, int type,
                                            const std::u16string &sipCallId, const std::u16string &domain,
                                            std::int32_t now)
{
    Change change;
    const int found = FindByCallId(sipCallId);
    if (found >= 0) {
        CallHistoryEntry &entry = entries_[static_cast<std::size_t>(found)];
        // Only a missed entry changes, and only to another type, so a repeated report for the same
        // call adds no second row.
        if (entry.type == 2 && type != 2) {
            entry.type = type;
            Save(entry);
            change.kind = Change::TypeChanged;
            change.index = found;
        }
        return change;
    }
    // In a name-addr the address is the last <...>: a display name of the
    // caller's choosing that holds "sip:" does not choose the number.
    std::u16string uri = address;
    const std::size_t open = address.rfind(u'<');
    if (open != std::u16string::npos) {
        const std::size_t close = address.find(u'>', open);
        if (close != std::u16string::npos)
            uri = address.substr(open + 1, close - open - 1);
    }
    AddressParts parts;
    SplitSipAddress(uri, parts);
    // Without a user part there is no number to store, so nothing is recorded and the change stays
    // None.
    if (parts.user.empty())
        return change;
    CallHistoryEntry entry;
    entry.sipCallId = sipCallId;
    // With domain "home", user 100 at host "home" is stored as "100", and at host "away" as
    // "100@away".
    entry.number = parts.host.empty() || parts.host == domain ? parts.user : parts.user + u"@" + parts.host;
    entry.name = name;
    entry.type = type;
    entry.time = now;
    if (nextKey_ >= kHistoryRingSize)
        nextKey_ = 0;
    entry.key = nextKey_;
    // The ring has come round to an older entry: it gives way.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const CallHistoryEntry &e) { return e.key == entry.key; }),
                   entries_.end());
    entries_.insert(entries_.begin(), entry);
    // The key may have belonged to an older call. Its Call-ID must be replaced or removed, or a
    // later Arrange would attach it to this entry.
    if (!sipCallId.empty())
        callIds_[entry.key] = sipCallId;
    else
        callIds_.erase(entry.key);
    Save(entry);
    change.kind = Change::Added;
    change.index = 0;
    return change;
}

int CallHistory::FindByCallId(const std::u16string &sipCallId) const
{
    // Entries loaded from the file have no Call-ID; without this test an empty one would match the
    // first of them.
    if (sipCallId.empty())
        return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].sipCallId == sipCallId)
            return static_cast<int>(i);
    return -1;
}

int CallHistory::UpdateDuration(const std::u16string &sipCallId, int seconds)
{
    const int found = FindByCallId(sipCallId);
    if (found >= 0) {
        entries_[static_cast<std::size_t>(found)].duration = seconds;
        Save(entries_[static_cast<std::size_t>(found)]);
    }
    return found;
}

int CallHistory::UpdateInfo(const std::u16string &sipCallId, const std::u16string &text)
{
    const int found = FindByCallId(sipCallId);
    if (found >= 0) {
        entries_[static_cast<std::size_t>(found)].info = text;
        Save(entries_[static_cast<std::size_t>(found)]);
    }
    return found;
}

void CallHistory::Delete(int index)
{
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    // Works on a copy whose number is cleared, which makes Save write "null" under the key while
    // the row itself is still in place.
    CallHistoryEntry entry = entries_[static_cast<std::size_t>(index)];
    entry.number.clear();
    Save(entry);
    callIds_.erase(entry.key);
    entries_.erase(entries_.begin() + index);
}

void CallHistory::Save(const CallHistoryEntry &entry)
{
    platform::IniFile ini;
    // The file is loaded again before each write, so the one key is set in its present contents.
    ini.Load(iniFilePath_);
    // Text the file cannot hold on one line is kept out: its line breaks go.
    std::u16string value = FormatHistoryEntry(entry);
    for (char16_t &c : value)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    ini.Set(kSection, platform::TextFromDecimal(entry.key), value);
    ini.Save(iniFilePath_);
    // Saving the entry just added at the next key moves the ring on; updates to entries under
    // other keys leave it alone.
    if (entry.key == nextKey_)
        nextKey_ = entry.key + 1;
}
