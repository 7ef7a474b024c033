// The rule by which a sleep learns that the registrar answered the
// unregistration: only the final answer to the REGISTER with "Expires: 0"
// that left while the watch was armed counts.
#include <gtest/gtest.h>

#include "app/stack/UnregisterWatch.h"

TEST(UnregisterWatch, NotesOnlyAnUnregistrationLeavingWhileArmed)
{
    UnregisterWatchState idle;
    NoteRequestLeaving(idle, 0, "a@h");
    EXPECT_TRUE(idle.callId.empty()) << "an unarmed watch noted a request";

    UnregisterWatchState armed;
    armed.armed = true;
    NoteRequestLeaving(armed, 300, "refresh@h");
    NoteRequestLeaving(armed, -1, "none@h");
    EXPECT_TRUE(armed.callId.empty()) << "a registration or a REGISTER without Expires was taken for a removal";
    NoteRequestLeaving(armed, 0, "gone@h");
    EXPECT_EQ(armed.callId, "gone@h");
}

TEST(UnregisterWatch, FinalAnswersToTheUnregistrationCount)
{
    UnregisterWatchState state;
    state.armed = true;
    NoteRequestLeaving(state, 0, "gone@h");
    const struct {
        int code;
        const char *callId;
        bool counts;
    } cases[] = {
        {200, "gone@h", true},   {403, "gone@h", true},   {408, "gone@h", true},  {503, "gone@h", true},
        {100, "gone@h", false},  {183, "gone@h", false},  {401, "gone@h", false}, {407, "gone@h", false},
        {200, "other@h", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnregistrationAnswer(state, c.code, c.callId), c.counts) << c.code << " " << c.callId;

    UnregisterWatchState nothingLeft;
    nothingLeft.armed = true;
    EXPECT_FALSE(IsUnregistrationAnswer(nothingLeft, 200, "")) << "an answer before any unregistration left";
}
