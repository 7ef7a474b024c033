#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/calls/CallHistory.h"
#include "platform/IniFile.h"
#include "tests/support/TempFolder.h"

namespace {

CallHistoryEntry Parsed(const std::u16string &value)
{
    CallHistoryEntry e;
    e.info = u"stale";
    ParseHistoryEntry(value, e);
    return e;
}

CallHistoryEntry Entry(const std::u16string &number, const std::u16string &name, int type, int time,
                       int duration = 0, const std::u16string &info = u"")
{
    CallHistoryEntry e;
    e.number = number;
    e.name = name;
    e.type = type;
    e.time = time;
    e.duration = duration;
    e.info = info;
    return e;
}

// Every stored field of the entry is the expected one.
void ExpectFields(const CallHistoryEntry &e, const CallHistoryEntry &expected)
{
    EXPECT_EQ(e.number, expected.number);
    EXPECT_EQ(e.name, expected.name);
    EXPECT_EQ(e.type, expected.type);
    EXPECT_EQ(e.time, expected.time);
    EXPECT_EQ(e.duration, expected.duration);
    EXPECT_EQ(e.info, expected.info);
}

std::vector<int> Keys(const CallHistory &h)
{
    std::vector<int> keys;
    for (const CallHistoryEntry &e : h.Entries())
        keys.push_back(e.key);
    return keys;
}

std::u16string Key(int k)
{
    return std::u16string(1, static_cast<char16_t>(u'0' + k));
}

} // namespace

TEST(HistoryEntry, ParsesStoredValues)
{
    struct Case {
        std::u16string value;
        std::u16string number, name;
        int type, time, duration;
        std::u16string info;
    };
    const Case cases[] = {
        {u"100;Alice;1;1700000000;65;Busy Here", u"100", u"Alice", 1, 1700000000, 65, u"Busy Here"},
        // No ";": the whole value is number and name.
        {u"plain", u"plain", u"plain", 0, 0, 0, u""},
        // Only the first ";": the name stays the whole value.
        {u"100;", u"100", u"100;", 0, 0, 0, u""},
        {u"100;Bob", u"100", u"100;Bob", 0, 0, 0, u""},
        // A type outside 0..2 is outgoing; numbers read as atoi does.
        {u"1;n;7; 42x;-3;i", u"1", u"n", 0, 42, -3, u"i"},
        // Info ends at a sixth ";".
        {u"1;n;2;5;6;first;second", u"1", u"n", 2, 5, 6, u"first"},
        // The escaped form that a ";" in number or name brings.
        {u";10%3B0;Smith%3B John%25;2;9;8;x", u"10;0", u"Smith; John%", 2, 9, 8, u"x"},
        // A plain value keeps "%" sequences as they are.
        {u"100;50%3B off;0;1;2;", u"100", u"50%3B off", 0, 1, 2, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        ExpectFields(Parsed(c.value), Entry(c.number, c.name, c.type, c.time, c.duration, c.info));
    }
}

TEST(HistoryEntry, FormatRoundTripsAndKeepsThePlainFormat)
{
    EXPECT_EQ(FormatHistoryEntry(Entry(u"100", u"Alice", 1, 1700000000, 65, u"Busy Here")),
              u"100;Alice;1;1700000000;65;Busy Here");
    EXPECT_EQ(FormatHistoryEntry(Entry(u"", u"Alice", 1, 5)), u"null");
    // A ";" in the name or the number would shift every later field.
    for (const CallHistoryEntry &e : {Entry(u"100", u"Smith; John", 2, 1700000001, 3600, u"Declined"),
                                      Entry(u"100;phone-context=x", u"100%;", 0, -5, 0, u""),
                                      Entry(u"50%", u"a;b;c;d;e", 1, 7, 8, u"ok")}) {
        ExpectFields(Parsed(FormatHistoryEntry(e)), e);
    }
    // Only the first 255 characters of a stored value count.
    const CallHistoryEntry cut = Parsed(std::u16string(300, u'7'));
    EXPECT_EQ(cut.number.size(), 255u);
}

TEST(HistoryEntry, NumberTextAndFilter)
{
    const struct {
        const char16_t *number, *name, *text;
    } cases[] = {
        {u"100", u"Alice", u"Alice (100)"},
        {u"100", u"100", u"100"},
        // A call's tab name carries the number already.
        {u"carol", u"Carol Caller (carol)", u"Carol Caller (carol)"},
        {u"carol", u"bob -> Carol (carol)", u"bob -> Carol (carol)"},
        {u"carol", u"Dave (carolx)", u"Dave (carolx) (carol)"},
        {u"carol", u"Carol (carol) at home", u"Carol (carol) at home (carol)"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(HistoryNumberText(Entry(cases[i].number, cases[i].name, 0, 0)), cases[i].text) << "case " << i;
    const CallHistoryEntry e = Entry(u"bob@example.org", u"Bob Smith", 0, 0);
    EXPECT_TRUE(HistoryFilterShows(u"", e));
    EXPECT_TRUE(HistoryFilterShows(u"SMITH", e));
    EXPECT_TRUE(HistoryFilterShows(u"Example", e));
    EXPECT_FALSE(HistoryFilterShows(u"alice", e));
}

TEST(HistoryEntry, ComparesRowsPerColumn)
{
    const CallHistoryEntry a = Entry(u"Zed", u"Zed", 0, 100, 600, u"b");   // 10:00
    const CallHistoryEntry b = Entry(u"alice", u"alice", 0, 50, 540, u"a"); // 9:00
    // Code units: a capital Z sorts before a small a.
    EXPECT_LT(CompareHistoryRows(a, b, 0, true), 0);
    EXPECT_GT(CompareHistoryRows(a, b, 0, false), 0);
    // Time by the stored number: older first ascending.
    EXPECT_GT(CompareHistoryRows(a, b, 1, true), 0);
    EXPECT_LT(CompareHistoryRows(a, b, 1, false), 0);
    EXPECT_EQ(CompareHistoryRows(a, a, 1, true), 0);
    // Duration by seconds, not by its text ("10:00" < "9:00").
    EXPECT_GT(CompareHistoryRows(a, b, 2, true), 0);
    EXPECT_GT(CompareHistoryRows(a, b, 3, true), 0);
    // No sort column: no order.
    EXPECT_EQ(CompareHistoryRows(a, b, -1, false), 0);
    // Texts count up to 255 code units.
    CallHistoryEntry long1 = a, long2 = a;
    long1.info = std::u16string(255, u'x') + u"a";
    long2.info = std::u16string(255, u'x') + u"b";
    EXPECT_EQ(CompareHistoryRows(long1, long2, 3, true), 0);
}

class HistoryRing : public ::testing::Test {
protected:
    std::u16string Path() { return platform::Utf16FromUtf8Lenient(folder.path() + "/h.ini"); }
    std::u16string Stored(int key)
    {
        platform::IniFile ini;
        ini.Load(Path());
        std::u16string k = key < 10 ? Key(key) : platform::Utf16FromUtf8Lenient(std::to_string(key));
        return ini.Get(u"Calls", k).value_or(u"<missing>");
    }
    TempFolder folder;
};

TEST_F(HistoryRing, ArrangesTheRingNewestFirst)
{
    CallHistory h(Path());
    // Keys 0..4 written after the wrap (newer), 5..999 from before.
    std::vector<std::u16string> values;
    for (int i = 0; i < 1000; ++i) {
        const int time = i < 5 ? 5000 + i : i;
        values.push_back(u"n;n;0;" + platform::Utf16FromUtf8Lenient(std::to_string(time)) + u";0;");
    }
    h.Arrange(values);
    ASSERT_EQ(h.Entries().size(), 1000u);
    EXPECT_EQ(h.Entries()[0].key, 4);
    EXPECT_EQ(h.Entries()[4].key, 0);
    EXPECT_EQ(h.Entries()[5].key, 999);
    EXPECT_EQ(h.Entries()[999].key, 5);
    EXPECT_EQ(h.NextKey(), 5);

    // In time order, "null" skipped, a missing key ends the ring.
    h.Arrange({u"a;a;0;1;0;", u"b;b;0;2;0;", u"null", u"d;d;0;4;0;", u"", u"f;f;0;6;0;"});
    EXPECT_EQ(Keys(h), (std::vector<int> {3, 1, 0}));
    EXPECT_EQ(h.NextKey(), 4);
    h.Arrange({});
    EXPECT_EQ(h.NextKey(), 0);
}

TEST_F(HistoryRing, RecordsUpdatesDeletesAndWrapsAt1000)
{
    CallHistory h(Path());
    h.Load();
    auto c = h.RecordCall(u"sip:100@pbx.example", u"Alice", 2, u"id-1", u"pbx.example", 1000);
    EXPECT_EQ(c.kind, CallHistory::Change::Added);
    EXPECT_EQ(Stored(0), u"100;Alice;2;1000;0;");
    // The call answered: missed becomes answered; reported again, nothing.
    EXPECT_EQ(h.RecordCall(u"sip:100@pbx.example", u"Alice", 1, u"id-1", u"pbx.example", 1001).kind,
              CallHistory::Change::TypeChanged);
    // Saved at once: a phone that ends during the call lists it as answered.
    EXPECT_EQ(Stored(0), u"100;Alice;1;1000;0;");
    EXPECT_EQ(h.RecordCall(u"sip:100@pbx.example", u"Alice", 1, u"id-1", u"pbx.example", 1002).kind,
              CallHistory::Change::None);
    EXPECT_EQ(h.UpdateDuration(u"id-1", 65), 0);
    EXPECT_EQ(h.UpdateInfo(u"id-1", u"Busy; Here"), 0);
    EXPECT_EQ(Stored(0), u"100;Alice;1;1000;65;Busy; Here");
    EXPECT_EQ(h.UpdateInfo(u"unknown", u"x"), -1);
    // Another domain keeps its host; no user part records nothing.
    h.RecordCall(u"\"Bob; Jr\" <sip:bob@other.example>", u"Bob; Jr", 0, u"id-2", u"pbx.example", 1003);
    EXPECT_EQ(h.Entries()[0].number, u"bob@other.example");
    EXPECT_EQ(h.RecordCall(u"sip:pbx.example", u"", 0, u"id-3", u"pbx.example", 1004).kind,
              CallHistory::Change::None);
    // A display name holding "sip:" does not choose the number.
    h.RecordCall(u"\"sip:boss@pbx.example\" <sip:eve@pbx.example>", u"sip:boss", 1, u"id-4", u"pbx.example", 1005);
    EXPECT_EQ(h.Entries()[0].number, u"eve");
    h.Delete(0);

    // A rebuild keeps this run's Call-IDs; the ";" survive the file.
    h.Load();
    ASSERT_EQ(h.Entries().size(), 2u);
    EXPECT_EQ(h.Entries()[0].name, u"Bob; Jr");
    EXPECT_EQ(h.Entries()[0].type, 0);
    EXPECT_EQ(h.Entries()[0].time, 1003);
    EXPECT_EQ(h.FindByCallId(u"id-1"), 1);

    h.Delete(1);
    EXPECT_EQ(Stored(0), u"null");
    EXPECT_EQ(h.FindByCallId(u"id-1"), -1);
    EXPECT_EQ(h.NextKey(), 2);
}

TEST_F(HistoryRing, AReusedKeyReplacesTheOldRow)
{
    {
        platform::IniFile ini;
        ini.Load(Path());
        for (int i = 0; i < 1000; ++i)
            ini.Set(u"Calls", platform::Utf16FromUtf8Lenient(std::to_string(i)),
                    u"old" + platform::Utf16FromUtf8Lenient(std::to_string(i)) + u";n;0;" +
                        platform::Utf16FromUtf8Lenient(std::to_string(i + 1)) + u";0;");
        ini.Save(Path());
    }
    CallHistory h(Path());
    h.Load();
    EXPECT_EQ(h.NextKey(), 1000);
    h.RecordCall(u"sip:new@d", u"", 0, u"id-new", u"d", 5000);
    ASSERT_EQ(h.Entries()[0].key, 0);
    EXPECT_EQ(h.Entries().size(), 1000u);
    for (std::size_t i = 1; i < h.Entries().size(); ++i)
        EXPECT_NE(h.Entries()[i].key, 0);
    // Deleting the last old row leaves the new record alone.
    h.Delete(static_cast<int>(h.Entries().size()) - 1);
    EXPECT_EQ(Stored(0), u"new;;0;5000;0;");
    EXPECT_EQ(Stored(1), u"null");
}
