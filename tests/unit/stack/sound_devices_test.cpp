// Sound device names of the settings mapped to the stack's device ids.
#include <gtest/gtest.h>

#include "app/stack/SoundDevices.h"

namespace {

// A device's id is its place in this list, counted from 0. "Speakers" is there twice on purpose,
// as ids 2 and 4, to settle which one a name finds.
const std::vector<SoundDeviceEntry> kDevices = {
    {u"null", 1, 1},
    {u"Headset Mic", 2, 0},
    {u"Speakers", 0, 2},
    {u"Headset", 1, 2},
    {u"Speakers", 0, 2},
};

} // namespace

TEST(SoundDevices, EmptyNamesKeepTheDefaults)
{
    const SoundDeviceIds ids = ResolveSoundDeviceIds(kDevices, u"", u"", u"");
    EXPECT_EQ(ids.captureDeviceId, kDefaultCaptureDevice);
    EXPECT_EQ(ids.playbackDeviceId, kDefaultPlaybackDevice);
    EXPECT_EQ(ids.ringDeviceId, kDefaultPlaybackDevice);
}

TEST(SoundDevices, NamesMatchExactlyAndOnDevicesWithThatDirection)
{
    struct Case {
        std::u16string input, output, ring;
        int capture, playback, ringId;
    };
    // Id 0 is a real device, as "null" shows for ringing, so 0 cannot mean "not found". A name
    // without a match falls back to the default of its direction: -1 for capture, -2 for playback
    // and ringing. "Speakers" fails as an input because it has 0 input channels.
    const Case cases[] = {
        {u"Headset Mic", u"Headset", u"null", 1, 3, 0},
        {u"Speakers", u"Headset Mic", u"", -1, -2, -2}, // wrong direction
        {u"headset", u"SPEAKERS", u"Headset ", -1, -2, -2}, // case and blanks count
        {u"Headset", u"Speakers", u"Speakers", 3, 4, 4}, // the later of two wins
    };
    for (const Case &c : cases) {
        const SoundDeviceIds ids = ResolveSoundDeviceIds(kDevices, c.input, c.output, c.ring);
        EXPECT_EQ(ids.captureDeviceId, c.capture);
        EXPECT_EQ(ids.playbackDeviceId, c.playback);
        EXPECT_EQ(ids.ringDeviceId, c.ringId);
    }
}

TEST(SoundDevices, NoDevicesKeepsTheDefaults)
{
    // Names that are set but have nothing to match end like empty ones, and an empty list is no
    // error.
    const SoundDeviceIds ids = ResolveSoundDeviceIds({}, u"Headset", u"Headset", u"Headset");
    EXPECT_EQ(ids.captureDeviceId, -1);
    EXPECT_EQ(ids.playbackDeviceId, -2);
}
