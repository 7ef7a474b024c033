#pragma once
// The settings that the call handling reads, as one snapshot. The GUI thread
// owns the settings object and publishes a fresh snapshot whenever it changes
// one of these values; the call handling, on the stack's threads and on the
// GUI thread alike, only ever reads a whole published snapshot, never the
// settings object itself.

#include <memory>
#include <string>

class AppSettings;

struct StackSettings {
    int accountId = 0;
    std::u16string domain;    // of the active account
    std::u16string username;  // of the active account
    int autoAnswer = 0;
    std::u16string denyIncoming;
    int forceCodec = 0;
    std::u16string ringingSound;
    int silent = 0;
    int startHidden = 0;
    std::u16string cmdIncomingCall;
    int autoHangUpTime = 0;
    int localDTMF = 1;  // key tones are also heard locally
    std::u16string cmdCallStart;
    std::u16string cmdCallEnd;
    std::u16string cmdCallAnswer;
    std::u16string programPath;  // the program file, from which the sounds are found
};

// The snapshot of the given settings.
StackSettings StackSettingsFrom(const AppSettings &settings);

// Publishes a snapshot (GUI thread). Readers that hold the previous one keep
// it until they let it go.
void PublishStackSettings(const StackSettings &settings);

// The last published snapshot; all defaults before the first publication.
// Any thread.
std::shared_ptr<const StackSettings> CurrentStackSettings();
