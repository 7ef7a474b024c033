#pragma once
// The program's settings: section "Settings" of the settings file, the active
// account and the placement of the settings and log files.

#include <string>

#include "app/settings/AccountRecord.h"
#include "platform/ProgramEnvironment.h"

class AppSettings {
public:
    // Places and reads the settings file of the running program.
    AppSettings();
    // The same with a given environment (tests pass their own folders).
    explicit AppSettings(const platform::ProgramEnvironment &environment);
    ~AppSettings();

    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // Writes the section "Settings" (not the active account).
    void WriteSettings();

    // Fills the record from section "Account%d" of accountNumber (-1: the
    // older layout in "Settings", which is moved to account 1). True when the
    // section exists and the record's domain is not empty.
    bool ReadAccount(int accountNumber, AccountRecord &record);
    void WriteAccount(int accountNumber, const AccountRecord &record);
    void RemoveAccountSection(int accountNumber);

    int accountId = 0;
    AccountRecord currentAccount;
    std::u16string userAgent;
    int autoAnswer = 0;
    std::u16string denyIncoming;
    int dialpadCallControl = 1;
    int forceLocalAccount = 0;
    int enableCommand32786 = 0;
    int randomAnswerBox = 0;
    std::u16string ringingSound;
    std::u16string audioInputDevice;
    std::u16string audioOutputDevice;
    std::u16string audioRingDevice;
    std::u16string audioCodecs;
    int sourcePort = 0;
    int VAD = 0;
    int EC = 0;
    int forceCodec = 0;
    int localDTMF = 1;
    int activeTab = 0;
    int alwaysOnTop = 0;
    int mainX = 0;
    int mainY = 0;
    int mainW = 0;
    int mainH = 0;
    int messagesX = 0;
    int messagesY = 0;
    int messagesW = 0;
    int messagesH = 0;
    int callsWidth0 = 0;
    int callsWidth1 = 0;
    int callsWidth2 = 0;
    int callsWidth3 = 0;
    int callsWidth4 = 0;
    int volumeOutput = 100;
    int volumeInput = 100;
    std::u16string iniFilePath;
    std::u16string logFilePath;
    std::u16string dataFolder;  // folder of the settings file, ends in "/"
    std::u16string exePath;
    int startHidden = 0;
    int silent = 0;
    int autoHangUpTime = 0;
    std::u16string cmdCallStart;
    std::u16string cmdCallEnd;
    std::u16string cmdIncomingCall;
    std::u16string cmdCallAnswer;
    // Key text of the password cipher ("passwordKey"; read, never written).
    std::u16string passwordKey;

private:
    void ReadSettings();
    void PlaceFiles();

    platform::ProgramEnvironment environment_;
};

// The program's one settings object; null until the program has built it.
extern AppSettings *appSettings;

// True when the settings file did not exist when it was placed.
extern bool iniWasMissing;
