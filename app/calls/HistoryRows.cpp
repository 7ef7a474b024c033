#include "app/calls/HistoryRows.h"

#include <unordered_map>

namespace {

// How many entries were recorded after the one with this key.
int RingAge(int key, int nextKey)
{
    return ((nextKey - 1 - key) % kHistoryRingSize + kHistoryRingSize) % kHistoryRingSize;
}

// The same entry of the ring: a key reused after the ring wrapped holds
// another one.
bool SameEntry(const CallHistoryEntry &a, const CallHistoryEntry &b)
{
    return a.key == b.key && a.time == b.time;
}

bool SameContent(const CallHistoryEntry &a, const CallHistoryEntry &b)
{
    return SameEntry(a, b) && a.sipCallId == b.sipCallId && a.name == b.name && a.number == b.number &&
           a.type == b.type && a.duration == b.duration && a.info == b.info;
}

} // namespace

int OrderHistoryRows(const CallHistoryEntry &a, const CallHistoryEntry &b, int column, bool ascending,
                     int nextKey)
{
    const int byColumn = CompareHistoryRows(a, b, column, ascending);
    if (byColumn != 0)
        return byColumn;
    const int ageA = RingAge(a.key, nextKey);
    const int ageB = RingAge(b.key, nextKey);
    const int newerFirst = ageA < ageB ? -1 : (ageA > ageB ? 1 : 0);
    return column == 1 && ascending ? -newerFirst : newerFirst;
}

bool HistoryRows::Sync(const std::vector<CallHistoryEntry> &entries, const std::u16string &filter,
                       std::size_t maxEdits, const EditSink &sink)
{
    std::vector<CallHistoryEntry> target;
    for (const CallHistoryEntry &e : entries)
        if (HistoryFilterShows(filter, e))
            target.push_back(e);
    std::size_t edits = target.size();
    if (!rows_.empty()) {
        std::vector<CallHistoryEntry> trial = rows_;
        edits = Apply(trial, target, nullptr);
    }
    if (edits > maxEdits) {
        rows_ = std::move(target);
        return false;
    }
    Apply(rows_, target, &sink);
    return true;
}

std::size_t HistoryRows::Apply(std::vector<CallHistoryEntry> &rows, const std::vector<CallHistoryEntry> &target,
                               const EditSink *sink)
{
    std::size_t edits = 0;
    auto report = [&](Edit::Kind kind, std::size_t row) {
        ++edits;
        if (sink != nullptr && *sink)
            (*sink)(Edit {kind, static_cast<int>(row)});
    };
    auto remove = [&](std::size_t row) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
        report(Edit::Remove, row);
    };
    std::unordered_map<int, std::size_t> place;
    for (std::size_t i = 0; i < target.size(); ++i)
        place[target[i].key] = i;
    // Rows whose entry has gone (deleted, filtered out, or its key reused).
    for (std::size_t j = rows.size(); j-- > 0;) {
        auto it = place.find(rows[j].key);
        if (it == place.end() || !SameEntry(target[it->second], rows[j]))
            remove(j);
    }
    // The rows left are in the history's order: insert the new entries
    // between them and change those whose content changed.
    std::size_t j = 0;
    for (std::size_t i = 0; i < target.size(); ++i, ++j) {
        // A row out of the history's order (the file changed behind our
        // back) goes, and comes back at its place.
        while (j < rows.size() && place[rows[j].key] < i)
            remove(j);
        if (j < rows.size() && rows[j].key == target[i].key) {
            if (!SameContent(rows[j], target[i])) {
                rows[j] = target[i];
                report(Edit::Change, j);
            }
        } else {
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j), target[i]);
            report(Edit::Insert, j);
        }
    }
    while (j < rows.size())
        remove(j);
    return edits;
}

int HistoryRows::RowOfKey(int key) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].key == key)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> HistoryRows::RowsOfKeys(const std::vector<int> &keys) const
{
    std::vector<int> rows;
    for (int key : keys) {
        const int row = RowOfKey(key);
        if (row >= 0)
            rows.push_back(row);
    }
    return rows;
}
