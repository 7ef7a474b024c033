// The watch over connected calls whose peer has gone: what counts as audio
// flowing, what counts as received, and when a silent call is to be ended.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/calls/MediaWatch.h"

namespace {

using Clock = MediaWatch::Clock;
using std::chrono::seconds;

std::unique_ptr<pjsua_call_info> Info(pjsip_inv_state state, pjsua_call_media_status status,
                                      pjmedia_dir dir)
{
    auto info = std::make_unique<pjsua_call_info>();
    std::memset(info.get(), 0, sizeof *info);
    info->state = state;
    info->media_status = status;
    info->media_cnt = 1;
    info->media[0].type = PJMEDIA_TYPE_AUDIO;
    info->media[0].status = status;
    info->media[0].dir = dir;
    return info;
}

} // namespace

TEST(MediaWatch, FlowsOnlyWhenConfirmedAndActiveBothWays)
{
    struct Case {
        pjsip_inv_state state;
        pjsua_call_media_status status;
        pjmedia_dir dir;
        bool flows;
    } cases[] = {
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_ACTIVE, PJMEDIA_DIR_ENCODING_DECODING, true},
        // Held by us (sendonly or inactive) or by the peer.
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_LOCAL_HOLD, PJMEDIA_DIR_ENCODING, false},
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_REMOTE_HOLD, PJMEDIA_DIR_DECODING, false},
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_REMOTE_HOLD, PJMEDIA_DIR_NONE, false},
        // The stack calls a peer's recvonly active: the peer sends nothing.
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_ACTIVE, PJMEDIA_DIR_ENCODING, false},
        {PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_NONE, PJMEDIA_DIR_NONE, false},
        // Early media, and a call that is ending.
        {PJSIP_INV_STATE_EARLY, PJSUA_CALL_MEDIA_ACTIVE, PJMEDIA_DIR_ENCODING_DECODING, false},
        {PJSIP_INV_STATE_DISCONNECTED, PJSUA_CALL_MEDIA_ACTIVE, PJMEDIA_DIR_ENCODING_DECODING, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaFlowsBothWays(*Info(c.state, c.status, c.dir)), c.flows)
            << c.state << " " << c.status << " " << c.dir;

    // A second audio stream refused (port 0) leaves the first one flowing; a
    // held one does not.
    auto info = Info(PJSIP_INV_STATE_CONFIRMED, PJSUA_CALL_MEDIA_ACTIVE, PJMEDIA_DIR_ENCODING_DECODING);
    info->media_cnt = 2;
    info->media[1].type = PJMEDIA_TYPE_AUDIO;
    info->media[1].status = PJSUA_CALL_MEDIA_NONE;
    EXPECT_TRUE(MediaFlowsBothWays(*info));
    info->media[1].status = PJSUA_CALL_MEDIA_REMOTE_HOLD;
    EXPECT_FALSE(MediaFlowsBothWays(*info));
    // No audio stream at all.
    info->media_cnt = 0;
    EXPECT_FALSE(MediaFlowsBothWays(*info));
}

TEST(MediaWatch, ReceivedCountsRtpAndRtcpReportsNotWhatWeSend)
{
    pjsua_stream_stat stat;
    std::memset(&stat, 0, sizeof stat);
    const std::uint64_t none = PacketsReceived(stat);
    stat.rtcp.tx.pkt = 500;  // our own RTP
    stat.rtcp.tx.bytes = 80000;
    EXPECT_EQ(PacketsReceived(stat), none);

    pjsua_stream_stat rtp = stat;
    rtp.rtcp.rx.pkt = 1;
    pjsua_stream_stat garbage = stat;
    garbage.rtcp.rx.discard = 1;
    pjsua_stream_stat report = stat;  // an RTCP report about what we send
    report.rtcp.tx.update_cnt = 1;
    for (const pjsua_stream_stat *moved : {&rtp, &garbage, &report})
        EXPECT_GT(PacketsReceived(*moved), none);
}

TEST(MediaWatch, EndsAFlowingCallOnlyAfterTheLimitWithoutAPacket)
{
    // One sample a second, as the call clock takes them. Each case gives
    // the call's flow and its received count per second, and the second at
    // which the watch says to end it (-1: never within the run).
    struct Case {
        const char *what;
        bool (*flowing)(int second);
        std::uint64_t (*received)(int second);
        int endsAt;
    } cases[] = {
        {"steady RTP", [](int) { return true; }, [](int s) { return std::uint64_t(50) * s; }, -1},
        {"peer gone at 10 s", [](int) { return true; }, [](int s) { return std::uint64_t(s < 10 ? s : 10); }, 40},
        {"nothing ever: not in the first 30 s", [](int) { return true; }, [](int) { return std::uint64_t(0); }, 30},
        {"RTCP every 5 s only", [](int) { return true; }, [](int s) { return std::uint64_t(s / 5); }, -1},
        {"held from 5 s on", [](int s) { return s < 5; }, [](int) { return std::uint64_t(0); }, -1},
        {"resumed at 100 s after a hold, then silent", [](int s) { return s < 5 || s >= 100; },
         [](int) { return std::uint64_t(0); }, 130},
        {"a new stream restarts its counts at 20 s", [](int) { return true; },
         [](int s) { return std::uint64_t(s < 20 ? 100 + s : 0); }, 50},
    };
    const Clock::time_point start{};
    for (const Case &c : cases) {
        MediaWatch watch;
        int endedAt = -1;
        int ends = 0;
        for (int s = 0; s <= 150 && ends == 0; ++s) {
            if (watch.Observe(3, "abc@host", MediaSample{c.flowing(s), c.received(s)}, start + seconds(s))) {
                endedAt = s;
                ++ends;
            }
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.what;
    }
}

TEST(MediaWatch, SaysItOncePerLimitAndKeepsCallsApart)
{
    const Clock::time_point start{};
    MediaWatch watch;
    const MediaSample silent{true, 7};
    watch.Observe(1, "one", silent, start);
    watch.Observe(2, "two", MediaSample{true, 0}, start);
    EXPECT_TRUE(watch.Observe(1, "one", silent, start + seconds(30)));
    // A hang-up that did not take: asked again only a full limit later.
    EXPECT_FALSE(watch.Observe(1, "one", silent, start + seconds(31)));
    EXPECT_TRUE(watch.Observe(1, "one", silent, start + seconds(60)));

    // Another call under the same stack id starts its own limit.
    EXPECT_FALSE(watch.Observe(2, "three", MediaSample{true, 0}, start + seconds(40)));
    EXPECT_FALSE(watch.Observe(2, "three", MediaSample{true, 0}, start + seconds(69)));
    EXPECT_TRUE(watch.Observe(2, "three", MediaSample{true, 0}, start + seconds(70)));

    // A call the stack no longer has is forgotten: seen again, it is new.
    watch.Keep({2});
    EXPECT_FALSE(watch.Observe(1, "one", silent, start + seconds(100)));
}
