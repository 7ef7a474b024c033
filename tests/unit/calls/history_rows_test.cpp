#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/calls/CallHistory.h"
#include "app/calls/HistoryRows.h"
#include "tests/support/TempFolder.h"

namespace {

CallHistoryEntry Entry(int key, int time, const std::u16string &number = u"100")
{
    CallHistoryEntry e;
    e.key = key;
    e.time = time;
    e.number = number;
    e.name = number;
    return e;
}

std::u16string Text(int n)
{
    return platform::Utf16FromUtf8Lenient(std::to_string(n));
}

// A list that follows the reported edits, as the history page's list does:
// it sees only the edits and the rows at the moment of each.
class ListMirror {
public:
    explicit ListMirror(HistoryRows &rows) : rows_(rows) {}

    bool Sync(const std::vector<CallHistoryEntry> &entries, const std::u16string &filter = u"",
              std::size_t maxEdits = 1000)
    {
        edits.clear();
        const bool edited = rows_.Sync(entries, filter, maxEdits, [this](const HistoryRows::Edit &edit) {
            const auto at = shown.begin() + edit.row;
            switch (edit.kind) {
            case HistoryRows::Edit::Remove:
                shown.erase(at);
                break;
            case HistoryRows::Edit::Insert:
                shown.insert(at, rows_.Rows()[static_cast<std::size_t>(edit.row)].key);
                break;
            case HistoryRows::Edit::Change:
                EXPECT_EQ(*at, rows_.Rows()[static_cast<std::size_t>(edit.row)].key);
                break;
            }
            edits.push_back({edit.kind, edit.row});
        });
        if (!edited) {
            shown.clear();
            for (const CallHistoryEntry &e : rows_.Rows())
                shown.push_back(e.key);
        }
        std::vector<int> keys;
        for (const CallHistoryEntry &e : rows_.Rows())
            keys.push_back(e.key);
        EXPECT_EQ(shown, keys) << "the list no longer matches the rows";
        return edited;
    }

    std::vector<int> shown;
    std::vector<std::pair<HistoryRows::Edit::Kind, int>> edits;

private:
    HistoryRows &rows_;
};

using Edits = std::vector<std::pair<HistoryRows::Edit::Kind, int>>;
constexpr auto Remove = HistoryRows::Edit::Remove;
constexpr auto Insert = HistoryRows::Edit::Insert;
constexpr auto Change = HistoryRows::Edit::Change;

} // namespace

TEST(HistoryRowOrder, EqualRowsKeepTheHistorysOrder)
{
    // Keys 998, 999, 0, 1 recorded in that order (the ring wrapped), all in
    // the same second and with the same number; the next key is 2.
    const CallHistoryEntry oldest = Entry(998, 500), older = Entry(999, 500), newer = Entry(0, 500),
                           newest = Entry(1, 500);
    const std::vector<const CallHistoryEntry *> byAge = {&newest, &newer, &older, &oldest};
    for (std::size_t i = 0; i + 1 < byAge.size(); ++i) {
        const CallHistoryEntry &a = *byAge[i], &b = *byAge[i + 1];
        // Time: newest first descending, oldest first ascending.
        EXPECT_LT(OrderHistoryRows(a, b, 1, false, 2), 0) << a.key << " " << b.key;
        EXPECT_GT(OrderHistoryRows(a, b, 1, true, 2), 0) << a.key << " " << b.key;
        // Other columns: newest first either way, as the unsorted list.
        for (int column : {0, 2, 3, -1})
            for (bool ascending : {true, false})
                EXPECT_LT(OrderHistoryRows(a, b, column, ascending, 2), 0) << column << ascending;
    }
    // A key compares equal only with itself.
    EXPECT_EQ(OrderHistoryRows(newest, newest, 1, true, 2), 0);
    // Rows that differ in the column keep the column's order.
    EXPECT_GT(OrderHistoryRows(newest, Entry(5, 400), 1, true, 2), 0);
    EXPECT_GT(OrderHistoryRows(Entry(1, 500, u"b"), Entry(5, 500, u"a"), 0, true, 2), 0);
}

TEST(HistoryRowsSync, EditsOneRowPerCallEvent)
{
    TempFolder folder;
    CallHistory history(platform::Utf16FromUtf8Lenient(folder.path() + "/h.ini"));
    history.Arrange({u"a;a;0;10;0;", u"b;b;0;20;0;", u"c;c;0;30;0;"});
    HistoryRows rows;
    ListMirror list(rows);
    EXPECT_TRUE(list.Sync(history.Entries()));
    EXPECT_EQ(list.shown, (std::vector<int> {2, 1, 0}));

    // A call rings: one row on top; it is answered: that row changes.
    history.RecordCall(u"sip:d@x", u"d", 2, u"id-d", u"x", 40);
    list.Sync(history.Entries());
    EXPECT_EQ(list.edits, (Edits {{Insert, 0}}));
    EXPECT_EQ(list.shown, (std::vector<int> {3, 2, 1, 0}));
    history.RecordCall(u"sip:d@x", u"d", 1, u"id-d", u"x", 41);
    list.Sync(history.Entries());
    EXPECT_EQ(list.edits, (Edits {{Change, 0}}));
    EXPECT_EQ(rows.Rows()[0].type, 1);
    history.UpdateDuration(u"id-d", 65);
    list.Sync(history.Entries());
    EXPECT_EQ(list.edits, (Edits {{Change, 0}}));
    // Nothing changed: no edit.
    list.Sync(history.Entries());
    EXPECT_TRUE(list.edits.empty());

    // Under a filter, a call it hides adds no row, and its updates edit none.
    list.Sync(history.Entries(), u"d");
    EXPECT_EQ(list.edits, (Edits {{Remove, 3}, {Remove, 2}, {Remove, 1}}));
    history.RecordCall(u"sip:e@x", u"e", 0, u"id-e", u"x", 50);
    history.UpdateInfo(u"id-e", u"Busy Here");
    list.Sync(history.Entries(), u"d");
    EXPECT_TRUE(list.edits.empty());
    // The filter cleared: the hidden rows come back at their places.
    list.Sync(history.Entries());
    EXPECT_EQ(list.shown, (std::vector<int> {4, 3, 2, 1, 0}));
    EXPECT_EQ(list.edits, (Edits {{Insert, 0}, {Insert, 2}, {Insert, 3}, {Insert, 4}}));

    // A deleted entry takes only its row.
    history.Delete(2);
    list.Sync(history.Entries());
    EXPECT_EQ(list.edits, (Edits {{Remove, 2}}));
    EXPECT_EQ(rows.RowsOfKeys({0, 2, 4}), (std::vector<int> {3, 0}));
    EXPECT_EQ(rows.RowOfKey(2), -1);
}

TEST(HistoryRowsSync, AReusedKeyMovesItsRowAndManyEditsReplaceTheRows)
{
    TempFolder folder;
    CallHistory history(platform::Utf16FromUtf8Lenient(folder.path() + "/h.ini"));
    std::vector<std::u16string> values;
    for (int i = 0; i < kHistoryRingSize; ++i)
        values.push_back(u"n;n;0;" + Text(1000 + i) + u";0;");
    history.Arrange(values);
    HistoryRows rows;
    ListMirror list(rows);
    // Building the whole list row by row would be too many edits.
    EXPECT_FALSE(list.Sync(history.Entries(), u"", 64));
    ASSERT_EQ(rows.Rows().size(), 1000u);
    EXPECT_EQ(rows.Rows().front().key, 999);

    // The ring wraps: key 0's old entry (the bottom row) gives way to the
    // new call on top.
    history.RecordCall(u"sip:new@x", u"new", 0, u"id-new", u"x", 5000);
    EXPECT_TRUE(list.Sync(history.Entries(), u"", 64));
    EXPECT_EQ(list.edits, (Edits {{Remove, 999}, {Insert, 0}}));
    EXPECT_EQ(rows.Rows().front().key, 0);
    EXPECT_EQ(rows.Rows().front().number, u"new");
    EXPECT_EQ(rows.Rows().back().key, 1);
    EXPECT_EQ(rows.Rows().size(), 1000u);
}

TEST(HistoryRowsSync, RowsOutOfTheHistorysOrderAreMoved)
{
    // The file was rewritten behind the program's back: the same entries in
    // another order.
    HistoryRows rows;
    ListMirror list(rows);
    list.Sync({Entry(0, 1), Entry(1, 2), Entry(2, 3)});
    list.Sync({Entry(2, 3), Entry(0, 1), Entry(1, 2)});
    EXPECT_EQ(list.shown, (std::vector<int> {2, 0, 1}));
}
