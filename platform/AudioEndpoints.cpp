#include "platform/AudioEndpoints.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

// Everything below runs on the sound server client's own thread (its
// threaded main loop), except construction and Shutdown.
struct AudioEndpointListener::State {
    std::function<void()> onDeviceChange;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // What "available" means for each device and card: the availability of
    // its ports; a change of anything else is no device change.
    std::map<std::pair<int, std::uint32_t>, std::string> availability;
    std::mutex handlerMutex;
    bool stopped = false;
    // A server that went away is looked for again, less often each time;
    // one that was never there is not.
    bool everReady = false;
    bool reconnected = false;
    int retrySeconds = 1;
    pa_time_event *retry = nullptr;

    void Notify()
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        if (!stopped && onDeviceChange)
            onDeviceChange();
    }
};

namespace {

using State = AudioEndpointListener::State;

enum Facility { kSink = 0, kSource = 1, kCard = 2 };

template <class Port>
std::string PortAvailability(Port *const *ports, std::uint32_t count, const void *activePort)
{
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        text += ports[i]->name;
        text += ports[i] == activePort ? "*" : "";
        text += '=';
        text += std::to_string(static_cast<int>(ports[i]->available));
        text += ';';
    }
    return text;
}

// Stores the device's availability; true when it was known and differs.
bool Record(State &state, int facility, std::uint32_t index, std::string text)
{
    auto key = std::make_pair(facility, index);
    auto it = state.availability.find(key);
    if (it == state.availability.end()) {
        state.availability.emplace(key, std::move(text));
        return false;
    }
    const bool changed = it->second != text;
    it->second = std::move(text);
    return changed;
}

// Records a queried device's availability and tells when it changed.
void Answer(void *userdata, int facility, std::uint32_t index, std::string text)
{
    auto &state = *static_cast<State *>(userdata);
    if (Record(state, facility, index, std::move(text)))
        state.Notify();
}

// Queries of one device: userdata is the State; the answer only compares.
void SinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    if (eol == 0 && info != nullptr)
        Answer(userdata, kSink, info->index, PortAvailability(info->ports, info->n_ports, info->active_port));
}

void SourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    if (eol == 0 && info != nullptr)
        Answer(userdata, kSource, info->index, PortAvailability(info->ports, info->n_ports, info->active_port));
}

void CardInfo(pa_context *, const pa_card_info *info, int eol, void *userdata)
{
    if (eol == 0 && info != nullptr)
        Answer(userdata, kCard, info->index, PortAvailability(info->ports, info->n_ports, nullptr));
}

void Unref(pa_operation *operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}

void Query(pa_context *context, int facility, std::uint32_t index, State &state)
{
    switch (facility) {
    case kSink:
        Unref(pa_context_get_sink_info_by_index(context, index, &SinkInfo, &state));
        break;
    case kSource:
        Unref(pa_context_get_source_info_by_index(context, index, &SourceInfo, &state));
        break;
    case kCard:
        Unref(pa_context_get_card_info_by_index(context, index, &CardInfo, &state));
        break;
    }
}

void OnEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *userdata)
{
    auto &state = *static_cast<State *>(userdata);
    const unsigned facilityBits = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    int facility;
    if (facilityBits == PA_SUBSCRIPTION_EVENT_SINK)
        facility = kSink;
    else if (facilityBits == PA_SUBSCRIPTION_EVENT_SOURCE)
        facility = kSource;
    else if (facilityBits == PA_SUBSCRIPTION_EVENT_CARD)
        facility = kCard;
    else
        return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        state.availability.erase({facility, index});
        Query(context, facility, index, state);  // remembers how it is now
        state.Notify();
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        state.availability.erase({facility, index});
        state.Notify();
        break;
    case PA_SUBSCRIPTION_EVENT_CHANGE:
        // Volume, mute and properties change too: only a change of the
        // ports' availability counts.
        Query(context, facility, index, state);
        break;
    default:
        break;
    }
}

void OnContextState(pa_context *context, void *userdata);

// A new client of the sound server, connecting; false when that cannot even begin.
bool Connect(State &state)
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Parlevox");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "parlevox");
    state.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(state.loop), "Parlevox", properties);
    pa_proplist_free(properties);
    if (state.context == nullptr)
        return false;
    pa_context_set_state_callback(state.context, &OnContextState, &state);
    // Never start a sound server for this: without one the listener hears nothing.
    if (pa_context_connect(state.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pa_context_set_state_callback(state.context, nullptr, nullptr);
        pa_context_unref(state.context);
        state.context = nullptr;
        return false;
    }
    return true;
}

void ScheduleRetry(State &state);

void OnRetry(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
{
    auto &state = *static_cast<State *>(userdata);
    api->time_free(event);
    state.retry = nullptr;
    if (state.context != nullptr) {
        pa_context_set_state_callback(state.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(state.context, nullptr, nullptr);
        pa_context_unref(state.context);
        state.context = nullptr;
    }
    if (!Connect(state))
        ScheduleRetry(state);
}

void ScheduleRetry(State &state)
{
    if (state.retry != nullptr)
        return;
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(state.retrySeconds) * PA_USEC_PER_SEC);
    state.retrySeconds = std::min(state.retrySeconds * 2, 60);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(state.loop);
    state.retry = api->time_new(api, &when, &OnRetry, &state);
}

void OnContextState(pa_context *context, void *userdata)
{
    auto &state = *static_cast<State *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        state.retrySeconds = 1;
        if (state.everReady) {
            // Back after the server went away: the devices may be others now.
            state.availability.clear();
            state.reconnected = true;
        }
        state.everReady = true;
        pa_context_set_subscribe_callback(context, &OnEvent, &state);
        Unref(pa_context_subscribe(
            context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_CARD),
            nullptr, nullptr));
        // What the devices are like now, so that a later change is seen.
        Unref(pa_context_get_sink_info_list(context, &SinkInfo, &state));
        Unref(pa_context_get_source_info_list(context, &SourceInfo, &state));
        Unref(pa_context_get_card_info_list(context, &CardInfo, &state));
        if (state.reconnected) {
            state.reconnected = false;
            state.Notify();
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // No server at the start: nothing is heard. A server that went away
        // (restarted, say) is looked for again.
        if (state.everReady)
            ScheduleRetry(state);
        break;
    default:
        break;
    }
}

} // namespace

AudioEndpointListener::AudioEndpointListener(std::function<void()> onDeviceChange)
    : state_(std::make_unique<State>())
{
    state_->onDeviceChange = std::move(onDeviceChange);
    state_->loop = pa_threaded_mainloop_new();
    if (state_->loop == nullptr)
        return;
    // Named apart from the threads that carry a sound device's frames, which
    // the library names "threaded-ml": this one only listens.
    pa_threaded_mainloop_set_name(state_->loop, "sound-devices");
    if (!Connect(*state_) || pa_threaded_mainloop_start(state_->loop) < 0) {
        if (state_->context != nullptr) {
            pa_context_set_state_callback(state_->context, nullptr, nullptr);
            pa_context_unref(state_->context);
            state_->context = nullptr;
        }
        pa_threaded_mainloop_free(state_->loop);
        state_->loop = nullptr;
    }
}

AudioEndpointListener::~AudioEndpointListener()
{
    Shutdown();
}

void AudioEndpointListener::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(state_->handlerMutex);
        state_->stopped = true;
    }
    if (state_->loop == nullptr)
        return;
    pa_threaded_mainloop_lock(state_->loop);
    if (state_->retry != nullptr) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(state_->loop);
        api->time_free(state_->retry);
        state_->retry = nullptr;
    }
    if (state_->context != nullptr) {
        pa_context_set_subscribe_callback(state_->context, nullptr, nullptr);
        pa_context_set_state_callback(state_->context, nullptr, nullptr);
        pa_context_disconnect(state_->context);
    }
    pa_threaded_mainloop_unlock(state_->loop);
    // Joins the loop's thread.
    pa_threaded_mainloop_stop(state_->loop);
    if (state_->context != nullptr)
        pa_context_unref(state_->context);
    state_->context = nullptr;
    pa_threaded_mainloop_free(state_->loop);
    state_->loop = nullptr;
}

} // namespace platform
