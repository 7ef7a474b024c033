#include "app/calls/SoundStartBacklog.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/stack/StackLog.h"

namespace {

struct WatchedStream {
    std::uintptr_t id;
    pjsua_call_id callId;
    pjmedia_stream *stream;
    pj_grp_lock_t *lock;  // a reference held on the stream while it is watched
    unsigned frameMs;
    unsigned checksLeft;
};

// The streams in their first seconds. Each holds a reference on its stream,
// so that a check finds it and its jitter buffer in place also when the
// stack destroyed it meanwhile without saying so (a call hung up).
std::mutex watchedMutex;
std::vector<WatchedStream> watched;
std::uintptr_t lastId = 0;

// The stream with that id in the list (the lock held), or its end.
std::vector<WatchedStream>::iterator FindWatched(std::uintptr_t id)
{
    return std::find_if(watched.begin(), watched.end(), [id](const WatchedStream &w) { return w.id == id; });
}

// Takes the stream with that id out of the list; its reference is the
// caller's to drop, outside the lock.
pj_grp_lock_t *Unwatch(std::uintptr_t id)
{
    std::lock_guard<std::mutex> lock(watchedMutex);
    auto it = FindWatched(id);
    if (it == watched.end())
        return nullptr;
    pj_grp_lock_t *held = it->lock;
    watched.erase(it);
    return held;
}

void Release(pj_grp_lock_t *held)
{
    if (held != nullptr)
        pj_grp_lock_dec_ref(held);
}

void CheckStream(void *userData)
{
    const auto id = reinterpret_cast<std::uintptr_t>(userData);
    bool again = false;
    {
        std::lock_guard<std::mutex> lock(watchedMutex);
        auto it = FindWatched(id);
        if (it == watched.end())
            return;
        pjmedia_port *port = nullptr;
        // A stream the stack has destroyed plays nothing any more.
        const bool playing = pjmedia_stream_get_port(it->stream, &port) == PJ_SUCCESS && port != nullptr &&
                             port->get_frame != nullptr;
        pjmedia_jb_state state;
        if (playing && pjmedia_stream_get_stat_jbuf(it->stream, &state) == PJ_SUCCESS) {
            if (const unsigned frames = SoundStartBacklogFrames(state, it->frameMs)) {
                // A paused decoder empties its jitter buffer; the next
                // packet fills it again.
                pjmedia_stream_pause(it->stream, PJMEDIA_DIR_DECODING);
                pjmedia_stream_resume(it->stream, PJMEDIA_DIR_DECODING);
                LogLine(4, "Call %d: %u ms of sound that waited for the sound device dropped", it->callId,
                        frames * it->frameMs);
            }
        }
        again = playing && --it->checksLeft > 0;
    }
    if (!again || pjsua_schedule_timer2(&CheckStream, userData, kSoundStartCheckMs) != PJ_SUCCESS)
        Release(Unwatch(id));
}

} // namespace

unsigned SoundStartBacklogFrames(const pjmedia_jb_state &state, unsigned frameMs)
{
    if (frameMs == 0)
        return 0;
    const unsigned kept = std::max({state.burst, state.prefetch, state.min_delay_set});
    if (state.size <= kept)
        return 0;
    const unsigned frames = state.size - kept;
    return frames * frameMs >= kSoundStartBacklogLimitMs ? frames : 0;
}

void OnSipStreamCreated(pjsua_call_id callId, pjsua_on_stream_created_param *param)
{
    if (param == nullptr || param->stream == nullptr)
        return;
    pjmedia_stream_info info;
    pjmedia_port *port = nullptr;
    if (pjmedia_stream_get_info(param->stream, &info) != PJ_SUCCESS || info.param == nullptr ||
        info.param->info.frm_ptime == 0 || pjmedia_stream_get_port(param->stream, &port) != PJ_SUCCESS ||
        port == nullptr || port->grp_lock == nullptr)
        return;
    pj_grp_lock_add_ref(port->grp_lock);
    std::uintptr_t id;
    {
        std::lock_guard<std::mutex> lock(watchedMutex);
        id = ++lastId;
        watched.push_back({id, callId, param->stream, port->grp_lock, info.param->info.frm_ptime,
                           kSoundStartWatchMs / kSoundStartCheckMs});
    }
    if (pjsua_schedule_timer2(&CheckStream, reinterpret_cast<void *>(id), kSoundStartCheckMs) != PJ_SUCCESS)
        Release(Unwatch(id));
}

void OnSipStreamDestroyed(pjsua_call_id, pjmedia_stream *stream, unsigned)
{
    std::vector<pj_grp_lock_t *> held;
    {
        std::lock_guard<std::mutex> lock(watchedMutex);
        for (auto it = watched.begin(); it != watched.end();) {
            if (it->stream == stream) {
                held.push_back(it->lock);
                it = watched.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (pj_grp_lock_t *lock : held)
        Release(lock);
}

void ReleaseSoundStartWatches()
{
    std::vector<WatchedStream> all;
    {
        std::lock_guard<std::mutex> lock(watchedMutex);
        all.swap(watched);
    }
    for (const WatchedStream &w : all)
        Release(w.lock);
}
