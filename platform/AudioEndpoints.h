#pragma once
// Notifications of the desktop's sound server about its playback and capture
// devices (PulseAudio, or PipeWire through its PulseAudio interface), heard on
// a thread of their own. A device that appears, disappears or changes its
// availability (a headset plugged in or out) calls the handler once; volume,
// property and default-device changes do not. Without a sound server the
// listener hears nothing.

#include <functional>
#include <memory>

namespace platform {

class AudioEndpointListener {
public:
    // The handler runs on the listener's thread: it must only hand the event
    // on (post it), never touch a window.
    explicit AudioEndpointListener(std::function<void()> onDeviceChange);
    ~AudioEndpointListener();
    AudioEndpointListener(const AudioEndpointListener &) = delete;
    AudioEndpointListener &operator=(const AudioEndpointListener &) = delete;

    // Stops listening and joins the thread; the handler is not called after
    // this returns. Safe to call more than once.
    void Shutdown();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform
