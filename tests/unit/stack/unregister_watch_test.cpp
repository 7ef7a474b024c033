// The rule by which a sleep learns that the registrar answered the
// unregistration: only the final answer to the REGISTER with "Expires: 0"
// that left while the watch was armed counts.
#include <gtest/gtest.h>

#include "app/stack/UnregisterWatch.h"

TEST(UnregisterWatch, NotesOnlyAnUnregistrationLeavingWhileArmed)
{
    UnregisterWatchState idle;
    NoteRequestLeaving(idle, 0, "a@h", 5);
    EXPECT_TRUE(idle.callId.empty()) << "an unarmed watch noted a request";

    UnregisterWatchState armed;
    armed.armed = true;
    NoteRequestLeaving(armed, 300, "refresh@h", 5);
    NoteRequestLeaving(armed, -1, "none@h", 6);
    EXPECT_TRUE(armed.callId.empty()) << "a registration or a REGISTER without Expires was taken for a removal";
    NoteRequestLeaving(armed, 0, "gone@h", 7);
    EXPECT_EQ(armed.callId, "gone@h");
    // The retry with credentials after a challenge is the one answered.
    NoteRequestLeaving(armed, 0, "gone@h", 8);
    EXPECT_EQ(armed.cseq, 8);
}

TEST(UnregisterWatch, FinalAnswersToTheUnregistrationCount)
{
    UnregisterWatchState state;
    state.armed = true;
    NoteRequestLeaving(state, 0, "gone@h", 9);
    const struct {
        int code;
        const char *callId;
        long cseq;
        bool counts;
    } cases[] = {
        {200, "gone@h", 9, true},   {403, "gone@h", 9, true},   {408, "gone@h", 9, true},
        {503, "gone@h", 9, true},   {100, "gone@h", 9, false},  {183, "gone@h", 9, false},
        {401, "gone@h", 9, false},  {407, "gone@h", 9, false},  {200, "other@h", 9, false},
        {200, "gone@h", 8, false},  // a late answer to an earlier refresh of the same registration
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnregistrationAnswer(state, c.code, c.callId, c.cseq), c.counts)
            << c.code << " " << c.callId << " " << c.cseq;

    UnregisterWatchState nothingLeft;
    nothingLeft.armed = true;
    EXPECT_FALSE(IsUnregistrationAnswer(nothingLeft, 200, "", -1)) << "an answer before any unregistration left";
}
