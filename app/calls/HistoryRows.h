#pragma once
// The rows of the call history page: the entries that the filter shows, in
// the history's order (newest first), each a copy. A call event changes one
// entry; the rows follow it by single-row edits (remove, insert, change)
// rather than by building the list again, so that the list keeps the user's
// selection, focused row and scroll position. Window-free.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/calls/CallHistory.h"

// The order of two rows in a list sorted by the column (see
// CompareHistoryRows; negative puts a first). Rows that compare equal keep
// the history's order, newest first; on the Time column that order is the
// finer order of the start, so there it follows the direction. nextKey is the
// history's next key: the ring's age of a key counts back from it.
int OrderHistoryRows(const CallHistoryEntry &a, const CallHistoryEntry &b, int column, bool ascending,
                     int nextKey);

class HistoryRows {
public:
    struct Edit {
        enum Kind { Remove, Insert, Change } kind = Remove;
        int row = 0;  // in the rows as they are when the edit is made
    };
    using EditSink = std::function<void(const Edit &)>;

    // Brings the rows in line with the entries that the filter shows. Each
    // edit is reported once the rows have it (Rows() then holds the row of
    // an Insert or Change). More than maxEdits edits: the rows are replaced
    // whole, nothing is reported, and the result is false.
    bool Sync(const std::vector<CallHistoryEntry> &entries, const std::u16string &filter, std::size_t maxEdits,
              const EditSink &sink);

    const std::vector<CallHistoryEntry> &Rows() const { return rows_; }
    // The row holding the entry with that key, or -1.
    int RowOfKey(int key) const;
    // The rows holding these keys (those still shown), in the keys' order.
    std::vector<int> RowsOfKeys(const std::vector<int> &keys) const;

private:
    // Runs the edits on rows; each is reported to sink when there is one.
    static std::size_t Apply(std::vector<CallHistoryEntry> &rows, const std::vector<CallHistoryEntry> &target,
                             const EditSink *sink);

    std::vector<CallHistoryEntry> rows_;
};
