/*
 * Copies the values that the call handling needs out of the settings object and passes them
 * between threads as a shared, constant object. Publishing replaces the pointer and never changes
 * an object already handed out, so readers need the lock only while they copy the pointer.
 */
#include "app/settings/StackSettings.h"

#include <mutex>

#include "app/settings/AppSettings.h"

namespace {

std::mutex snapshotMutex;
// Starting with a default object means the pointer is never null, and callers such as ActiveDomain
// use the result without a check.
std::shared_ptr<const StackSettings> snapshot = std::make_shared<const StackSettings>();

} // namespace

StackSettings StackSettingsFrom(const AppSettings &settings)
{
    StackSettings s;
    s.accountId = settings.accountId;
    s.domain = settings.currentAccount.domain;
    s.username = settings.currentAccount.username;
    s.autoAnswer = settings.autoAnswer;
    s.denyIncoming = settings.denyIncoming;
    s.forceCodec = settings.forceCodec;
    s.ringingSound = settings.ringingSound;
    s.silent = settings.silent;
    s.startHidden = settings.startHidden;
    s.cmdIncomingCall = settings.cmdIncomingCall;
    s.autoHangUpTime = settings.autoHangUpTime;
    s.localDTMF = settings.localDTMF;
    s.cmdCallStart = settings.cmdCallStart;
    s.cmdCallEnd = settings.cmdCallEnd;
    s.cmdCallAnswer = settings.cmdCallAnswer;
    s.programPath = settings.exePath;
    return s;
}

void PublishStackSettings(const StackSettings &settings)
{
    // The strings are copied before the lock is taken, so readers wait only for the swap.
    auto fresh = std::make_shared<const StackSettings>(settings);
    std::lock_guard<std::mutex> lock(snapshotMutex);
    snapshot.swap(fresh);
    // The previous snapshot is released after the lock, by fresh's destructor.
}

std::shared_ptr<const StackSettings> CurrentStackSettings()
{
    // Two calls can return different snapshots when a publication falls between them.
    std::lock_guard<std::mutex> lock(snapshotMutex);
    return snapshot;
}
