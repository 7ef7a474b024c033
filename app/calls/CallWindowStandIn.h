#pragma once
// The call window as the call handling sees it until the window itself
// exists: it is there (so the status bar follows the calls and incoming-call
// windows close when their call is answered or ends), it shows no tabs, and
// the connected call it reports is the stack's own.

#include "app/calls/CallViews.h"

class CallWindowStandIn : public CallWindowView {
public:
    bool Exists() const override { return true; }
    // The last connected call of the stack: its duration in seconds, and its
    // id into callId; -1 when no call is connected.
    int ConnectedCallDuration(int &callId) override;
};
