/*
 * Checks how a start turns its command line into actions, using plain values and no second
 * process. JoinCommandLine builds the text from the arguments, and DecideStart derives from it
 * whether to close a running instance, bring it to the front or hand it the text. FirstStartDials
 * covers the first start, and ClassifyHandedCommand sorts a text that was handed over. When the
 * hand-over gets no answer, UnansweredHandOverMessage words what may have become of the request.
 */
#include "app/calls/StartDecision.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the two inputs of DecideStart and the three flags expected from it, which
// are independent of each other.
struct StartCase {
    const char16_t *commandLine;
    bool silent;
    bool close, front, handOver;
};

TEST(StartDecision, CommandLineTable)
{
    // Silent only suppresses coming to the front: "5551234" is still handed over, while an empty
    // silent start asks for nothing.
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
    // Switches match by exact case, so "/Answer" counts as something to dial.
    EXPECT_TRUE(FirstStartDials(u"/Answer"));
    EXPECT_FALSE(FirstStartDials(u""));
    EXPECT_FALSE(FirstStartDials(u"/answer"));
    EXPECT_FALSE(FirstStartDials(u"/hangupall"));
}

TEST(StartDecision, JoinCommandLine)
{
    // The first entry is the program itself and is skipped. The others are joined by single
    // blanks, so "x y" is no longer recognisable as one argument, and the two UTF-8 bytes at the
    // end become one character.
    const char *argv[] = {"/opt/x/parlevox", "sip:bob", "x y", "\xc3\xa9"};
    EXPECT_EQ(JoinCommandLine(1, argv), u"");
    EXPECT_EQ(JoinCommandLine(2, argv), u"sip:bob");
    EXPECT_EQ(JoinCommandLine(4, argv), u"sip:bob x y \u00e9");
}

TEST(StartDecision, HandedOverCommandIsTrimmed)
{
    // Receives the trimmed text, which is what a Dial result refers to.
    std::u16string t;
    EXPECT_EQ(ClassifyHandedCommand(u"  /answer\t", t), HandedCommand::Answer);
    EXPECT_EQ(t, u"/answer");
    EXPECT_EQ(ClassifyHandedCommand(u"/hangupall", t), HandedCommand::HangUpAll);
    EXPECT_EQ(ClassifyHandedCommand(u"/Answer", t), HandedCommand::Dial);  // dialled as text
    EXPECT_EQ(ClassifyHandedCommand(u" 555 12 \r\n", t), HandedCommand::Dial);
    EXPECT_EQ(t, u"555 12");
    // Nothing is left after trimming, so blanks alone count as no command, not as an empty number
    // to dial.
    EXPECT_EQ(ClassifyHandedCommand(u" \t ", t), HandedCommand::None);
    EXPECT_EQ(ClassifyHandedCommand(u"", t), HandedCommand::None);
}


// What a start says when the running instance did not answer in time: only a
// last request that was read may still be acted on.
TEST(StartDecision, UnansweredHandOverSaysWhatBecameOfTheRequest)
{
    using platform::HandOverOutcome;
    using platform::InstanceRequest;
    // The order matters: the text travels in the second request, so a failure at index 0 means
    // that it was never delivered.
    const std::vector<InstanceRequest> showAndText {InstanceRequest::Show, InstanceRequest::CopyData};
    struct Case {
        std::vector<InstanceRequest> requests;
        const char16_t *commandLine;
        HandOverOutcome outcome;
        std::size_t failed;
        const char *said;
    } cases[] = {
        {showAndText, u"5551234", HandOverOutcome::ReadNotAnswered, 1,
         "the running instance does not answer; the number may still be dialled"},
        {showAndText, u"5551234", HandOverOutcome::ReadNotAnswered, 0,
         "the running instance does not answer; the number was not dialled"},
        {showAndText, u"5551234", HandOverOutcome::NotRead, 1,
         "the running instance does not answer; the number was not dialled"},
        {showAndText, u" /answer ", HandOverOutcome::ReadNotAnswered, 1,
         "the running instance does not answer; the ringing call may still be answered"},
        {{InstanceRequest::Close}, u"/exit", HandOverOutcome::NotRead, 0,
         "the running instance does not answer; it was not closed"},
        {{}, u"/hidden", HandOverOutcome::NotRead, 0, "the running instance does not answer"},
        {showAndText, u"5551234", HandOverOutcome::HandedOver, 0, ""},
    };
    // The number may still be dialled only if the failing request was read and was the one with
    // the text: index 1 with ReadNotAnswered. At index 0, or with NotRead, it was not dialled.
    for (const Case &c : cases) {
        std::vector<platform::InstanceMessage> messages;
        for (InstanceRequest r : c.requests)
            messages.push_back({r, 0, {}});
        EXPECT_EQ(UnansweredHandOverMessage({c.outcome, c.failed}, messages, c.commandLine), c.said)
            << static_cast<int>(c.outcome) << " at " << c.failed << " of " << messages.size();
    }
}

} // namespace
