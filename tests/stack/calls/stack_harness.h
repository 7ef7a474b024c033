#pragma once
// The stack with the program's call event handling, without any window: the
// stack's callbacks are the program's handlers, the "main window" queue is
// run by the test thread (which plays the GUI thread), and the windows are
// recording views.

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/calls/CallEventHandler.h"
#include "app/settings/AppSettings.h"
#include "app/stack/SipStack.h"
#include "tests/support/TempFolder.h"

// Forwards every message to the handler and notes its name first.
class RecordingSink : public CallEventSink {
public:
    explicit RecordingSink(CallEventHandler &handler) : handler_(handler) {}
    std::vector<std::string> names;
    std::vector<pjsua_call_info> states;  // strings not valid: ids and numbers only

    void HandleIncomingCallPopup(const pjsua_call_info &i, const std::u16string &v) override;
    void HandleAnswerRequest(int callId, int mode) override;
    void HandleHangupRequest(int callId) override;
    void HandleTabRefresh(int callId) override;
    void HandleAccountPrompt(int caret) override;
    void HandleRegistrationChange(int code) override;
    void HandleCallStateChange(const pjsua_call_info &i, const std::u16string &t) override;
    void HandleTransferStatus(const pjsua_call_info &i, const std::u16string &t) override;
    void HandleMediaStateChange(const pjsua_call_info &i) override;
    void HandlePlaySound(int kind, const std::u16string &file) override;
    void HandleStopSound(int playerId) override;
    void HandleRunCommand(const std::u16string &c, const std::u16string &a) override;
    void HandleStatusText(const std::u16string &t) override;
    void HandleTrayBalloon(const std::u16string &a, const std::u16string &b, BalloonIcon i) override;

    bool Saw(const std::string &name) const;
    std::size_t IndexOf(const std::string &name) const;  // npos when not seen

private:
    CallEventHandler &handler_;
};

// Incoming-call windows that note what they were asked.
class RecordingPopups : public IncomingCallWindows {
public:
    struct Opened {
        int callId;
        IncomingCallCaption caption;
        pjsip_inv_state stateWhenOpened;  // what the stack said at that moment
    };
    std::vector<Opened> opened;
    std::vector<int> closed;
    int Open(int callId, const IncomingCallCaption &caption, bool videoOffered) override;
    void Close(int handle) override { closed.push_back(handle); }
};

// A call window with one tab per peer, and a call history, that note what
// they were asked.
class RecordingCallWindow : public CallWindowView {
public:
    std::map<std::u16string, std::unique_ptr<CallTab>> tabs;
    std::vector<std::u16string> logLines;
    int forgetAllCalls = 0;  // how often it was told the stack stopped
    bool Exists() const override { return true; }
    void ForgetAllCalls() override { ++forgetAllCalls; }
    CallTab *OpenCallTab(const std::u16string &address, const std::u16string &name, bool activate,
                         const pjsua_call_info *info, bool noShow, bool onlyExisting) override;
    void AppendLogLine(CallTab &tab, const std::u16string &text, LogLineKind kind, bool noForeground) override;
    void DetachEndedCall(const pjsua_call_info &info) override;
};

class RecordingHistory : public CallHistoryView {
public:
    struct Entry {
        std::u16string number;
        int type;
        std::u16string sipCallId;
        int seconds = -1;
        std::u16string info;
    };
    std::vector<Entry> entries;
    void RecordCall(const std::u16string &number, const std::u16string &name, int type,
                    const std::u16string &sipCallId) override;
    void UpdateEntryDuration(const std::u16string &sipCallId, int seconds) override;
    void UpdateEntryInfo(const std::u16string &sipCallId, const std::u16string &text) override;
};

class CallStackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs the main window queue once.
    static void Pump();
    // Pumps until the condition holds or the time is up; returns the condition.
    static bool PumpUntil(const std::function<bool()> &condition, int timeoutMs);
    static void PumpFor(int milliseconds);

    // Places a call from the local account; -1 on failure.
    pjsua_call_id Call(int port, const char *user = "service");
    pjsua_call_info Info(pjsua_call_id callId);
    // Ends every call and waits until the stack has none.
    void EndAllCalls();

    static int localPort_;
    static std::unique_ptr<TempFolder> temp_;
    static std::string folder_;
    std::unique_ptr<AppSettings> settings_;
    SipStackState stack_;
    RecordingPopups popups_;
    RecordingCallWindow callWindow_;
    RecordingHistory history_;
    std::unique_ptr<CallEventHandler> handler_;
    std::unique_ptr<RecordingSink> sink_;
};
