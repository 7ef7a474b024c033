#include "app/calls/MediaWatch.h"

#include <algorithm>

bool MediaFlowsBothWays(const pjsua_call_info &info)
{
    if (info.state != PJSIP_INV_STATE_CONFIRMED || info.media_status != PJSUA_CALL_MEDIA_ACTIVE)
        return false;
    bool flowing = false;
    for (unsigned i = 0; i < info.media_cnt && i < PJ_ARRAY_SIZE(info.media); ++i) {
        const auto &media = info.media[i];
        if (media.type != PJMEDIA_TYPE_AUDIO)
            continue;
        if (media.status == PJSUA_CALL_MEDIA_LOCAL_HOLD || media.status == PJSUA_CALL_MEDIA_REMOTE_HOLD)
            return false;
        // Active with one direction only: the peer asked us not to send
        // (recvonly) or not to receive; either way it is not a two-way call.
        if (media.status == PJSUA_CALL_MEDIA_ACTIVE) {
            if (media.dir != PJMEDIA_DIR_ENCODING_DECODING)
                return false;
            flowing = true;
        }
    }
    return flowing;
}

std::uint64_t PacketsReceived(const pjsua_stream_stat &stat)
{
    // rx.pkt counts every RTP packet the stream took in, the ones it found
    // bad among them; rx.discard adds those it could not even parse. An RTCP
    // sender or receiver report with a report block updates the statistics
    // of what we send (tx.update_cnt).
    return static_cast<std::uint64_t>(stat.rtcp.rx.pkt) + stat.rtcp.rx.discard + stat.rtcp.tx.update_cnt;
}

bool MediaWatch::Observe(int callId, const std::string &sipCallId, const MediaSample &sample,
                         Clock::time_point now)
{
    auto found = calls_.find(callId);
    if (found == calls_.end() || found->second.sipCallId != sipCallId) {
        calls_[callId] = Watched{sipCallId, sample.flowing, sample.received, now};
        return false;
    }
    Watched &call = found->second;
    const bool started = sample.flowing && !call.flowing;
    call.flowing = sample.flowing;
    if (!sample.flowing)
        return false;
    // A new stream (a re-INVITE) starts its counts again: any change is news.
    if (started || sample.received != call.received) {
        call.received = sample.received;
        call.quietSince = now;
        return false;
    }
    if (now - call.quietSince < kPeerSilenceLimit)
        return false;
    call.quietSince = now;
    return true;
}

void MediaWatch::Keep(const std::vector<int> &callIds)
{
    for (auto it = calls_.begin(); it != calls_.end();) {
        if (std::find(callIds.begin(), callIds.end(), it->first) == callIds.end())
            it = calls_.erase(it);
        else
            ++it;
    }
}

MediaSample SampleCallMedia(const pjsua_call_info &info)
{
    MediaSample sample;
    if (!MediaFlowsBothWays(info))
        return sample;
    for (unsigned i = 0; i < info.media_cnt && i < PJ_ARRAY_SIZE(info.media); ++i) {
        if (info.media[i].type != PJMEDIA_TYPE_AUDIO || info.media[i].status != PJSUA_CALL_MEDIA_ACTIVE)
            continue;
        pjsua_stream_stat stat;
        if (pjsua_call_get_stream_stat(info.id, i, &stat) != PJ_SUCCESS)
            return MediaSample{};
        sample.received += PacketsReceived(stat);
    }
    sample.flowing = true;
    return sample;
}
