#pragma once
// The call window as the call handling sees it until the window itself
// exists: it is there (so the status bar follows the calls and incoming-call
// windows close when their call is answered or ends), it keeps a record per
// peer without showing it (so calls reach the history and the dial pad's
// keys reach the call), and the connected call it reports is the stack's own.

#include <list>

#include "app/calls/CallViews.h"
#include "app/settings/AppSettings.h"
#include "app/stack/SipStack.h"

class CallWindowStandIn : public CallWindowView {
public:
    CallWindowStandIn(SipStackState &stack, AppSettings &settings) : stack_(stack), settings_(settings) {}

    bool Exists() const override { return true; }
    CallTab *OpenCallTab(const std::u16string &number, const std::u16string &name, bool activate,
                         const pjsua_call_info *info, bool noShow, bool onlyExisting) override;
    CallTab *CurrentTab() override { return current_ != nullptr ? &current_->tab : nullptr; }
    void DetachEndedCall(const pjsua_call_info &info) override;
    void CallCurrentTab(bool video) override;
    // The last connected call of the stack: its duration in seconds, and its
    // id into callId; -1 when no call is connected.
    int ConnectedCallDuration(int &callId) override;

private:
    SipStackState &stack_;
    AppSettings &settings_;
    struct Peer {
        CallTab tab;
        std::u16string address;  // as it was opened, which is what a call dials
    };
    std::list<Peer> peers_;
    Peer *current_ = nullptr;
};
