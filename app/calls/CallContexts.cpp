#include "app/calls/CallContexts.h"

#include <atomic>
#include <map>

namespace {

std::mutex callDataMutex;
std::map<int, CallContextRef> contexts;
std::atomic<long> liveContexts{0};

} // namespace

std::unique_lock<std::mutex> LockCallData()
{
    return std::unique_lock<std::mutex>(callDataMutex);
}

CallContextRef NewCallContext(int callId)
{
    liveContexts.fetch_add(1);
    return CallContextRef(new CallContext(callId), [](CallContext *context) {
        FreeCallContext(context);
        liveContexts.fetch_sub(1);
    });
}

CallContextRef FindCallContext(int callId)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    auto it = contexts.find(callId);
    return it == contexts.end() ? nullptr : it->second;
}

CallContextRef EnsureCallContext(int callId)
{
    CallContextRef fresh;
    std::lock_guard<std::mutex> lock(callDataMutex);
    auto it = contexts.find(callId);
    if (it != contexts.end())
        return it->second;
    fresh = NewCallContext(callId);
    contexts[callId] = fresh;
    return fresh;
}

void AttachCallContext(int callId, CallContextRef context)
{
    CallContextRef previous;
    std::lock_guard<std::mutex> lock(callDataMutex);
    if (context) {
        context->callId = callId;
        CallContextRef &slot = contexts[callId];
        previous.swap(slot);
        slot = std::move(context);
    } else {
        auto it = contexts.find(callId);
        if (it != contexts.end()) {
            previous = std::move(it->second);
            contexts.erase(it);
        }
    }
    // previous is let go after the lock (its destructor runs last).
}

CallContextRef DetachCallContext(int callId)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    auto it = contexts.find(callId);
    if (it == contexts.end())
        return nullptr;
    CallContextRef context = std::move(it->second);
    contexts.erase(it);
    return context;
}

void DetachAllCallContexts()
{
    std::map<int, CallContextRef> all;
    std::lock_guard<std::mutex> lock(callDataMutex);
    all.swap(contexts);
}

long LiveCallContexts()
{
    return liveContexts.load();
}

CallContext *FindCallContextLocked(int callId)
{
    auto it = contexts.find(callId);
    return it == contexts.end() ? nullptr : it->second.get();
}

bool IsConferenceMember(int callId)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    CallContext *context = FindCallContextLocked(callId);
    return context != nullptr && context->conferenceMember;
}

void SetConferenceMember(int callId, bool member)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    if (CallContext *context = FindCallContextLocked(callId))
        context->conferenceMember = member;
}

int SecureMediaOf(int callId)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    CallContext *context = FindCallContextLocked(callId);
    return context != nullptr ? context->secureMedia : 0;
}

void SetSecureMedia(int callId, int secure)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    if (CallContext *context = FindCallContextLocked(callId))
        context->secureMedia = secure;
}

std::u16string DivertedViaOf(int callId)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    CallContext *context = FindCallContextLocked(callId);
    return context != nullptr ? context->divertedVia : std::u16string();
}

void SetDivertedVia(int callId, const std::u16string &via)
{
    std::lock_guard<std::mutex> lock(callDataMutex);
    if (CallContext *context = FindCallContextLocked(callId))
        context->divertedVia = via;
}
