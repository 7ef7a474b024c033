#pragma once
// The call history: the entries of section "Calls" of the settings file, a
// ring of keys "0" .. "999" in which the oldest entry gives way to a new one,
// in the order the history page shows them (newest first), with the filter,
// the row comparison and the bookkeeping that finds a call's entry again.
// Window-free; the page shows what it holds.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The number of keys in the ring.
inline constexpr int kHistoryRingSize = 1000;

struct CallHistoryEntry {
    int key = 0;                 // its key in section "Calls", 0..999
    std::u16string sipCallId;    // SIP Call-ID while the program runs; empty otherwise
    std::u16string name;         // the peer's display name
    std::u16string number;       // user part, or user "@" host for another domain
    int type = 0;                // 0 outgoing, 1 incoming answered, 2 missed
    std::int32_t time = 0;       // start, seconds since 1970 UTC
    int duration = 0;            // connected seconds
    std::u16string info;         // the last status text of the call
};

// The stored value: "null" for an entry without a number, else the fields
// number;name;type;time;duration;info. A number or name holding ";" is
// written in the escaped form: the value starts with ";" (which no plain
// value does, as a plain value starts with its non-empty number) and ";" and
// "%" in number and name become "%3B" and "%25".
std::u16string FormatHistoryEntry(const CallHistoryEntry &entry);

// Reads a stored value (only its first 255 characters count); fields that are
// missing keep their defaults: number and name the whole value, type, time
// and duration 0, info empty; a type outside 0..2 becomes 0.
void ParseHistoryEntry(const std::u16string &value, CallHistoryEntry &entry);

// The text of the Number column: "name (number)" when they differ, else name;
// a name that ends in " (number)" is shown as it is.
std::u16string HistoryNumberText(const CallHistoryEntry &entry);

// Whether the filter shows the entry: empty, or found in the name or the
// number, without regard to letter case.
bool HistoryFilterShows(const std::u16string &filter, const CallHistoryEntry &entry);

// Sort order of two rows for a column (0 Number, 1 Time, 2 Duration, 3 Info):
// negative puts a first. Time and Duration compare their numbers, the other
// columns their texts (first 255 code units, ordinally).
int CompareHistoryRows(const CallHistoryEntry &a, const CallHistoryEntry &b, int column, bool ascending);

// The history of one settings file.
class CallHistory {
public:
    explicit CallHistory(std::u16string iniFilePath) : iniFilePath_(std::move(iniFilePath)) {}

    // Reads section "Calls" once: the entries in the order of the ring
    // (newest first), and the key the next entry takes. Entries recorded in
    // this run keep their Call-IDs.
    void Load();
    // Lays out entries from stored values as Load does (values[i] is key i;
    // the first empty value ends the ring).
    void Arrange(const std::vector<std::u16string> &values);

    const std::vector<CallHistoryEntry> &Entries() const { return entries_; }
    int NextKey() const { return nextKey_; }

    // What a call report did to the history.
    struct Change {
        enum Kind { None, Added, TypeChanged } kind = None;
        int index = -1;  // the entry in Entries()
    };
    // Records a call: a known Call-ID only turns a missed entry into the new
    // type; a new call is added on top under nextKey (an older entry under
    // that key is dropped) and saved. The number is the address's user part,
    // with "@" and the host when the host is not `domain`.
    Change RecordCall(const std::u16string &address, const std::u16string &name, int type,
                      const std::u16string &sipCallId, const std::u16string &domain, std::int32_t now);
    // The entry of a call, or -1.
    int FindByCallId(const std::u16string &sipCallId) const;
    // Updates the call's entry and saves it; its index, or -1.
    int UpdateDuration(const std::u16string &sipCallId, int seconds);
    int UpdateInfo(const std::u16string &sipCallId, const std::u16string &text);
    // Writes "null" under the entry's key and drops it.
    void Delete(int index);

private:
    void Save(const CallHistoryEntry &entry);

    std::u16string iniFilePath_;
    std::vector<CallHistoryEntry> entries_;
    int nextKey_ = 0;
    // The Call-IDs of the entries made in this run, by key.
    std::map<int, std::u16string> callIds_;
};
