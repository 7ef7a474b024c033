// Event sounds through the stack's WAV player: a sound played once goes by
// itself at its end, a ringing sound loops until it is stopped.
#include <unistd.h>

#include <cstdlib>

#include "app/calls/EventSounds.h"
#include "stack_harness.h"

namespace {

class EventSoundTest : public CallStackTest {
protected:
    void SetUp() override
    {
        CallStackTest::SetUp();
        // Sound files are opened by their bare names, from the current folder.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_ = here;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        for (const char *name : {"ringout.wav", "ringin.wav"}) {
            const std::string make = std::string("sox -n -r 8000 -c 1 -b 16 -e signed-integer ") + name +
                                     " synth 0.3 sine 440 2>/dev/null";
            ASSERT_EQ(std::system(make.c_str()), 0);
        }
    }
    void TearDown() override
    {
        StopRingPlayer(stack_);
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        CallStackTest::TearDown();
    }
    std::string previous_;
};

} // namespace

TEST_F(EventSoundTest, ASoundPlayedOnceEndsByItself)
{
    handler_->HandlePlaySound(kSoundRingOut, u"");
    const int player = stack_.ringPlayerId;
    ASSERT_NE(player, -1);
    // Its end posts the stop, and the stop destroys the player.
    EXPECT_TRUE(PumpUntil([&] { return stack_.ringPlayerId == -1; }, 3000));
    EXPECT_TRUE(sink_->Saw("stop"));
}

TEST_F(EventSoundTest, ARingingSoundLoopsUntilStoppedAndAStaleEndStopsNothing)
{
    handler_->HandlePlaySound(kSoundRingIn, u"");
    const int player = stack_.ringPlayerId;
    ASSERT_NE(player, -1);
    PumpFor(1000);  // more than three times its length
    EXPECT_EQ(stack_.ringPlayerId, player);
    EXPECT_FALSE(sink_->Saw("stop"));
    handler_->HandleStopSound(player + 1);  // the end of some other sound
    EXPECT_EQ(stack_.ringPlayerId, player);
    StopRingPlayer(stack_);
    EXPECT_EQ(stack_.ringPlayerId, -1);
}

TEST_F(EventSoundTest, AMissingFileOrAnUnknownKindPlaysNothing)
{
    handler_->HandlePlaySound(kSoundRingIn, u"");
    ASSERT_NE(stack_.ringPlayerId, -1);
    handler_->HandlePlaySound(42, u"");  // stops the current sound only
    EXPECT_EQ(stack_.ringPlayerId, -1);
    handler_->HandlePlaySound(kSoundRingingSetting, u"no such file.wav");
    EXPECT_EQ(stack_.ringPlayerId, -1);
}
