#pragma once
// The watch over connected calls whose other side has gone: a peer that
// crashed, lost its network or was switched off sends no BYE, and without a
// session timer nothing else would ever end its call. A call whose audio
// flows both ways (confirmed, not on hold on either side) and that receives
// neither RTP nor RTCP for kPeerSilenceLimit is to be hung up. The limit
// counts from the moment the audio starts flowing (again, after a hold), so
// a call is never ended in its first kPeerSilenceLimit; a held call is never
// ended, and neither is one whose peer sends only RTCP (silence suppression).
//
// MediaWatch holds the rule alone, fed with samples and times; the two
// functions before it say what a sample is made of. Everything runs on the
// GUI thread.

#include <pjsua-lib/pjsua.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr std::chrono::seconds kPeerSilenceLimit{30};

// The call is confirmed and has audio flowing both ways: at least one audio
// stream is active in both directions and none is held by either side.
bool MediaFlowsBothWays(const pjsua_call_info &info);

// The packets an audio stream has received from the peer so far: RTP (taken
// or discarded) and RTCP reports. A live peer's RTCP reports on the audio it
// gets from us, so a peer that sends no RTP (silence suppression) still
// moves this. What we send ourselves does not.
std::uint64_t PacketsReceived(const pjsua_stream_stat &stat);

// One look at a call.
struct MediaSample {
    bool flowing = false;        // MediaFlowsBothWays
    std::uint64_t received = 0;  // PacketsReceived, summed over its audio streams
};

class MediaWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Takes a sample of the call (its stack id and its SIP Call-ID) at now;
    // true when the call is to be ended: it has flowed without receiving
    // anything for the limit. Once it said so for a call, it waits another
    // full limit before it says so again.
    bool Observe(int callId, const std::string &sipCallId, const MediaSample &sample, Clock::time_point now);

    // Forgets every call but these (the ones the stack still has).
    void Keep(const std::vector<int> &callIds);
    void Clear() { calls_.clear(); }

private:
    struct Watched {
        std::string sipCallId;
        bool flowing = false;
        std::uint64_t received = 0;
        Clock::time_point quietSince;  // last packet, or the start of the flow
    };
    std::map<int, Watched> calls_;
};

// The stack's look at a call for the watch: not flowing when a statistic
// of its audio cannot be read.
MediaSample SampleCallMedia(const pjsua_call_info &info);
