/*
 * Works out what the call window shows and offers from plain facts, without calling the stack or a
 * window. Tab naming and menu labels both read the peer through SplitPeerAddress, so a display
 * name is understood the same way in each. The tab's name later feeds PeerLabel, which relies on
 * the " (" that IdentifyTabPeer puts in. Only AcceptLogLine changes a tab's record; the other
 * rules leave their inputs alone, so they can be asked again at any time.
 */
#include "app/calls/CallWindowModel.h"

#include <algorithm>

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string TrimBlanks(const std::u16string &text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::u16string LowerAscii(std::u16string text)
{
    for (char16_t &c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Besides the ASCII controls, this covers the Unicode next-line, line-separator and
// paragraph-separator characters, which can also break a line.
bool IsLineBreakOrControl(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

// Steps over the display name first and only then looks for "<", so just the text between the
// brackets reaches SplitSipAddress. For "Bob <sip:1@x>" in quotes followed by <sip:100@pbx>, the
// user is 100 and the quoted part stays a name.
void SplitPeerAddress(const std::u16string &address, AddressParts &parts)
{
    const std::size_t n = address.size();
    std::size_t i = 0;
    while (i < n && IsBlank(address[i]))
        ++i;
    std::u16string display;
    std::size_t open = std::u16string::npos;
    if (i < n && address[i] == u'"') {
        // A quoted display name, with backslash escapes.
        ++i;
        while (i < n && address[i] != u'"') {
            // An escaped quote is taken as text and does not end the name; the bound keeps a lone
            // backslash at the end from reading past it.
            if (address[i] == u'\\' && i + 1 < n)
                ++i;
            display += address[i++];
        }
        // The search starts at the closing quote. If the quote never closes, i equals n, no
        // bracket is found and an empty address is split below.
        open = address.find(u'<', i);
    } else {
        open = address.find(u'<', i);
        if (open != std::u16string::npos)
            display = address.substr(i, open - i);
    }
    if (open == std::u16string::npos) {
        // A bare URI: no display name can hide in it.
        SplitSipAddress(address.substr(i), parts);
        parts.displayName.clear();
        return;
    }
    std::size_t close = address.find(u'>', open + 1);
    // Without a closing bracket the rest of the text is taken as the URI.
    if (close == std::u16string::npos)
        close = n;
    SplitSipAddress(address.substr(open + 1, close - open - 1), parts);
    display = TrimBlanks(display);
    // Set after the split, so it replaces any name SplitSipAddress found. "Unknown" in any case
    // counts as no name.
    parts.displayName = LowerAscii(display) == u"unknown" ? std::u16string() : display;
}

// Settles the host first, because both the key and the name are built from it. With domain "pbx",
// Bob at 100@pbx gets key "100@pbx" and name "Bob (100)"; at another host the name holds the full
// key. The diversion prefix changes only the name, so a diverted call still lands in its peer's
// tab.
TabPeer IdentifyTabPeer(const std::u16string &address, const std::u16string &name, const TabPeerFacts &facts)
{
    AddressParts parts;
    SplitPeerAddress(address, parts);
    std::u16string host = parts.host;
    const std::u16string &domain = facts.domain;
    // A call through the registered account that shows the server's address
    // is filed under the account's domain, as is an address at the domain
    // with another port.
    if (facts.incomingViaRegistered && facts.accountActive && IsIpv4Literal(HostWithoutPort(host)))
        host = domain;
    if (facts.accountActive && HostWithoutPort(host) == HostWithoutPort(domain))
        host = domain;
    TabPeer peer;
    peer.key = parts.user.empty() ? host : parts.user + u"@" + host;
    peer.name = name;
    if (peer.name.empty()) {
        const std::u16string shortName = host == domain && !parts.user.empty() ? parts.user : peer.key;
        // A display name that only repeats the number is shown once.
        peer.name = parts.displayName.empty() || parts.displayName == shortName
                        ? shortName
                        : parts.displayName + u" (" + shortName + u")";
    }
    if (!facts.divertedVia.empty())
        peer.name = facts.divertedVia + u" -> " + peer.name;
    return peer;
}

std::u16string TabCaption(const std::u16string &name)
{
    return u"   " + name + u"  ";
}

TabCallMatch MatchTabCall(int tabCallId, int callId, bool disconnected)
{
    // Tested before the ended state, so a call that is already over still attaches to a tab
    // without one.
    if (tabCallId == -1)
        return TabCallMatch::Attach;
    if (tabCallId == callId)
        return TabCallMatch::Same;
    return disconnected ? TabCallMatch::Ignore : TabCallMatch::Refuse;
}

// The order of the tests is the priority: unread hides any call state, and a hold hides the secure
// mark.
int TabImageFor(const TabImageFacts &f)
{
    if (f.unread)
        return kTabImageUnread;
    if (!f.hasCall)
        return kTabImageNone;
    switch (f.state) {
    case PJSIP_INV_STATE_NULL:
    case PJSIP_INV_STATE_DISCONNECTED:
        // An incoming call that never connected leaves the missed image; other ended calls clear
        // it.
        return f.incoming && !f.everConnected ? kTabImageMissed : kTabImageNone;
    case PJSIP_INV_STATE_CONFIRMED: {
        // A confirmed call without media looks the same as one held locally.
        if (f.mediaStatus == PJSUA_CALL_MEDIA_NONE || f.mediaStatus == PJSUA_CALL_MEDIA_LOCAL_HOLD)
            return kTabImageHeld;
        const bool member = f.hasContext && f.conferenceMember;
        const bool secure = f.hasContext && f.secureMedia == 1;
        if (f.mediaStatus == PJSUA_CALL_MEDIA_REMOTE_HOLD)
            return member ? kTabImageConferenceRemoteHold : kTabImageRemoteHold;
        if (member)
            return secure ? kTabImageSecureConference : kTabImageConference;
        return secure ? kTabImageSecure : kTabImageConnected;
    }
    default:
        return f.incoming ? kTabImageIncoming : kTabImageOutgoing;
    }
}

bool AcceptLogLine(CallTab &tab, int kind, const std::u16string &text, std::int64_t now)
{
    // An own or peer line forgets the last status, so the same status is logged again after it.
    if (kind != 2) {
        tab.lastStatusLine.clear();
        return true;
    }
    // Last seen at 100, a repeat at 101 is dropped and moves the time to 101; the next at 103 is
    // kept. A status repeated every second therefore stays hidden.
    if (text == tab.lastStatusLine && tab.lastStatusTime > now - 2) {
        tab.lastStatusTime = now;
        return false;
    }
    tab.lastStatusLine = text;
    tab.lastStatusTime = now;
    return true;
}

std::u16string PeerLabel(const std::u16string &name)
{
    // "Bob (100@pbx)" gives "Bob" and "100@pbx" gives "100"; with neither mark, substr takes the
    // whole name.
    std::size_t end = name.find(u" (");
    if (end == std::u16string::npos)
        end = name.find(u'@');
    return name.substr(0, end);
}

std::u16string PlainLineText(const std::u16string &text)
{
    std::u16string plain = text;
    for (char16_t &c : plain)
        if (IsLineBreakOrControl(c))
            c = u' ';
    return plain;
}

int SelectionAfterRemoval(int previousSelected, int newCount)
{
    if (newCount <= 0)
        return -1;
    // With index 2 selected and two tabs left, the result is 1; a previous -1 also selects the
    // last tab.
    return previousSelected >= 0 && previousSelected < newCount ? previousSelected : newCount - 1;
}

int LastCallTarget(const std::vector<bool> &tabHasCall, int selected, int lastCallIndex)
{
    bool anyCall = false;
    for (std::size_t i = 0; i < tabHasCall.size(); ++i) {
        if (!tabHasCall[i])
            continue;
        if (static_cast<int>(i) != selected)
            return static_cast<int>(i);
        anyCall = true;
    }
    // A call in the selected tab alone gives -1: the last ended call counts only when no tab has a
    // call.
    if (anyCall || tabHasCall.empty())
        return -1;
    return lastCallIndex >= 0 && lastCallIndex != selected ? lastCallIndex : -1;
}

// Goes through the other calls once, filling both lists in the stack's order. A conference appears
// in the merge list as one entry, named by conferenceLabel and standing for its first confirmed
// member, whose id is kept in confCall.
ActionsMenuModel BuildActionsMenu(const ActionsCall &selected, const std::vector<ActionsCall> &others,
                                  const std::u16string &conferenceLabel)
{
    ActionsMenuModel menu;
    const bool inConf = selected.conferenceMember;
    const bool selectedConfirmed = selected.state == PJSIP_INV_STATE_CONFIRMED;
    menu.callTransferEnabled = !inConf;
    int confCall = -1;
    for (const ActionsCall &x : others) {
        if (x.id == selected.id)
            continue;
        const bool confirmed = x.state == PJSIP_INV_STATE_CONFIRMED;
        // Incoming calls qualify even while ringing. The cap keeps the ids within 40200 to 40231,
        // clear of the merge ids from 40300.
        if ((x.incoming || confirmed) && !inConf && !x.conferenceMember &&
            menu.attendedTransfer.size() < static_cast<std::size_t>(kMaxMenuCalls))
            menu.attendedTransfer.push_back({x.label, x.id});
        // A selected member is offered only calls outside the conference. A single call is offered
        // other single calls and the first conference member; later members are skipped because
        // confCall is then set.
        if (selectedConfirmed && confirmed &&
            ((inConf && !x.conferenceMember) || (!inConf && (!x.conferenceMember || confCall == -1))) &&
            menu.merge.size() < static_cast<std::size_t>(kMaxMenuCalls)) {
            ActionsMenuItem item {x.label, x.id};
            if (x.conferenceMember) {
                item.label = conferenceLabel;
                confCall = x.id;
            }
            menu.merge.push_back(item);
        }
    }
    // A call outside the conference can only join the conference, not the
    // other single calls.
    if (!inConf && confCall != -1 && menu.merge.size() > 1)
        menu.merge = {{conferenceLabel, confCall}};
    // A single call may invite only while the loop found no conference for it to join.
    menu.inviteEnabled = selectedConfirmed && (inConf || confCall == -1);
    menu.separateEnabled = inConf;
    menu.disconnectEnabled = inConf;
    return menu;
}

std::u16string CallMenuLabel(const std::u16string &remoteInfo)
{
    AddressParts parts;
    SplitPeerAddress(remoteInfo, parts);
    if (!parts.displayName.empty())
        return parts.displayName;
    return parts.user.empty() ? parts.host : parts.user;
}

// Random placement wins over the cascade, and an empty monitor list falls through to the other
// two. A window larger than the work area gets a span of 0 and opens at its top-left corner.
WindowPoint PlaceIncomingWindow(const IncomingPlacementFacts &f)
{
    WindowPoint p;
    if (f.random && !f.monitors.empty()) {
        const WorkArea &a = f.monitors[f.monitorPick % f.monitors.size()];
        // Kept as long long so that the product with a number up to 32767 cannot overflow. A 400
        // wide window in a 1920 wide area has a span of 1520: 0 puts it at the left edge, 32767
        // flush with the right.
        const long long spanX = std::max(0, a.width - f.width);
        const long long spanY = std::max(0, a.height - f.height);
        p.x = a.left + static_cast<int>(f.r1 * spanX / 32767);
        p.y = a.top + static_cast<int>(f.r2 * spanY / 32767);
        return p;
    }
    if (f.cascade) {
        p.x = f.lastX + 22;
        p.y = f.lastY + 22;
        return p;
    }
    // Centred in the primary work area, never beyond its top-left corner.
    p.x = f.primary.left + std::max(0, (f.primary.width - f.width) / 2);
    p.y = f.primary.top + std::max(0, (f.primary.height - f.height) / 2);
    return p;
}
