#include "app/MainWindowMessages.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/event.h>
#include <wx/thread.h>

namespace {

std::mutex targetMutex;
std::condition_variable handled;
wxEvtHandler *target = nullptr;

struct PendingSend {
    bool started = false;
    bool done = false;
};

} // namespace

void AttachMainWindow(wxEvtHandler *window)
{
    std::lock_guard<std::mutex> lock(targetMutex);
    target = window;
}

void DetachMainWindow()
{
    {
        std::lock_guard<std::mutex> lock(targetMutex);
        target = nullptr;
    }
    handled.notify_all();  // senders whose handler has not started give up
}

bool PostToMainWindow(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(targetMutex);
    if (target == nullptr)
        return false;
    target->CallAfter([handler = std::move(handler)] {
        {
            std::lock_guard<std::mutex> check(targetMutex);
            if (target == nullptr)
                return;
        }
        handler();
    });
    return true;
}

bool SendToMainWindow(std::function<void()> handler)
{
    if (wxIsMainThread()) {
        {
            std::lock_guard<std::mutex> lock(targetMutex);
            if (target == nullptr)
                return false;
        }
        handler();
        return true;
    }
    auto pending = std::make_shared<PendingSend>();
    std::unique_lock<std::mutex> lock(targetMutex);
    if (target == nullptr)
        return false;
    target->CallAfter([pending, handler = std::move(handler)] {
        {
            std::lock_guard<std::mutex> check(targetMutex);
            if (target == nullptr)
                return;
            pending->started = true;
        }
        handler();
        {
            std::lock_guard<std::mutex> finish(targetMutex);
            pending->done = true;
        }
        handled.notify_all();
    });
    handled.wait(lock, [&] { return pending->done || (target == nullptr && !pending->started); });
    return pending->done;
}
