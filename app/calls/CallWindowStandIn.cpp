/*
 * Keeps one record per peer address and lets the call handling open, dial and detach these records
 * without a window. OpenCallTab finds or adds a record and can make it current. CallCurrentTab
 * dials the current record's address and stores the call id there, which DetachEndedCall clears
 * again.
 */
#include "app/calls/CallWindowStandIn.h"

#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallOperations.h"
#include "app/calls/OutgoingCalls.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/PjText.h"

CallTab *CallWindowStandIn::OpenCallTab(const std::u16string &number, const std::u16string &name, bool activate,
                                        const pjsua_call_info *info, bool, bool onlyExisting)
{
    AddressParts parts;
    SplitSipAddress(number, parts);
    const std::u16string key = parts.user.empty() ? parts.host : parts.user + u"@" + parts.host;
    Peer *peer = nullptr;
    for (Peer &p : peers_)
        if (p.tab.number == key)
            peer = &p;
    if (peer == nullptr) {
        if (onlyExisting)
            return nullptr;
        peers_.emplace_back();
        // std::list never moves its elements, so current_ and the returned tab pointers stay valid
        // as more peers are added.
        peer = &peers_.back();
        peer->address = number;
        peer->tab.number = key;
        peer->tab.name = !name.empty() ? name : (!parts.displayName.empty() ? parts.displayName : parts.user);
    }
    // A call that is already disconnected is not attached; the tab keeps the id it had.
    if (info != nullptr && info->state != PJSIP_INV_STATE_DISCONNECTED)
        peer->tab.callId = info->id;
    if (activate)
        current_ = peer;
    return &peer->tab;
}

void CallWindowStandIn::DetachEndedCall(const pjsua_call_info &info)
{
    for (Peer &p : peers_)
        if (p.tab.callId == info.id)
            p.tab.callId = -1;
}

void CallWindowStandIn::CallCurrentTab(bool video)
{
    if (current_ == nullptr || !StackCallsAvailable() || CountActiveCalls() > 0)
        return;
    pj_status_t status = PJ_SUCCESS;
    const int callId = StartOutgoingCall(stack_, settings_, current_->address, video, status);
    // PJ_ERESOLVE is left out of the report made here.
    if (callId != -1)
        current_->tab.callId = callId;
    else if (status != PJ_ERESOLVE)
        ReportPjStatus(status);
}

int CallWindowStandIn::ConnectedCallDuration(int &callId)
{
    pjsua_call_id ids[32];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (!StackCallsAvailable() || pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return -1;
    int seconds = -1;
    // No early exit: a later confirmed call replaces an earlier one, and callId stays untouched
    // when none is confirmed.
    for (unsigned i = 0; i < count; ++i) {
        CallInfoCopy info = ReadCallInfo(ids[i]);
        if (info && info->state == PJSIP_INV_STATE_CONFIRMED) {
            seconds = static_cast<int>(info->connect_duration.sec);
            callId = ids[i];
        }
    }
    return seconds;
}
