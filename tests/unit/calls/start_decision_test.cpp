#include "app/calls/StartDecision.h"

#include <gtest/gtest.h>

namespace {

struct StartCase {
    const char16_t *commandLine;
    bool silent;
    bool close, front, handOver;
};

TEST(StartDecision, CommandLineTable)
{
    const StartCase cases[] = {
        {u"/exit", false, true, false, false},
        {u"/minimized", false, false, false, false},
        {u"/hidden", false, false, false, false},
        {u"/answer", false, false, true, true},
        {u"/hangupall", false, false, true, true},
        {u"", false, false, true, false},
        {u"", true, false, false, false},
        {u"sip:bob@example.org", false, false, true, true},
        {u"5551234", true, false, false, true},
        // Not the switch: other letter case, a trailing blank, more text.
        {u"/Exit", false, false, true, true},
        {u"/exit ", false, false, true, true},
        {u"/hidden 123", false, false, true, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(std::string(c.commandLine, c.commandLine + std::char_traits<char16_t>::length(c.commandLine)));
        const StartDecision d = DecideStart(c.commandLine, c.silent);
        EXPECT_EQ(d.sendClose, c.close);
        EXPECT_EQ(d.bringToFront, c.front);
        EXPECT_EQ(d.handOverText, c.handOver);
    }
}

TEST(StartDecision, FirstStartDialsAnythingButTheCallSwitches)
{
    EXPECT_TRUE(FirstStartDials(u"5551234"));
    EXPECT_TRUE(FirstStartDials(u"/Answer"));
    EXPECT_FALSE(FirstStartDials(u""));
    EXPECT_FALSE(FirstStartDials(u"/answer"));
    EXPECT_FALSE(FirstStartDials(u"/hangupall"));
}

TEST(StartDecision, JoinCommandLine)
{
    const char *argv[] = {"/opt/x/parlevox", "sip:bob", "x y", "\xc3\xa9"};
    EXPECT_EQ(JoinCommandLine(1, argv), u"");
    EXPECT_EQ(JoinCommandLine(2, argv), u"sip:bob");
    EXPECT_EQ(JoinCommandLine(4, argv), u"sip:bob x y \u00e9");
}

TEST(StartDecision, HandedOverCommandIsTrimmed)
{
    std::u16string t;
    EXPECT_EQ(ClassifyHandedCommand(u"  /answer\t", t), HandedCommand::Answer);
    EXPECT_EQ(t, u"/answer");
    EXPECT_EQ(ClassifyHandedCommand(u"/hangupall", t), HandedCommand::HangUpAll);
    EXPECT_EQ(ClassifyHandedCommand(u"/Answer", t), HandedCommand::Dial);  // dialled as text
    EXPECT_EQ(ClassifyHandedCommand(u" 555 12 \r\n", t), HandedCommand::Dial);
    EXPECT_EQ(t, u"555 12");
    EXPECT_EQ(ClassifyHandedCommand(u" \t ", t), HandedCommand::None);
    EXPECT_EQ(ClassifyHandedCommand(u"", t), HandedCommand::None);
}

} // namespace
