// The call window's rules: tab keys and names, tab images, repeated status
// lines, the Actions menu, the selection after a tab goes, Last Call and the
// place of an incoming-call window.
#include <gtest/gtest.h>

#include "app/calls/CallWindowModel.h"

namespace {

TabPeerFacts AtDomain(const char16_t *domain)
{
    TabPeerFacts f;
    f.accountActive = true;
    f.domain = domain;
    return f;
}

} // namespace

TEST(TabPeer, KeyAndNameFromTheAddress)
{
    struct Case {
        const char16_t *address;
        TabPeerFacts facts;
        const char16_t *key;
        const char16_t *name;
    } cases[] = {
        // Another port after the domain: the same tab; the name is the user part.
        {u"<sip:100@example.org:5070>", AtDomain(u"example.org"), u"100@example.org", u"100"},
        {u"\"Alice\" <sip:100@example.org>;tag=1", AtDomain(u"example.org"), u"100@example.org", u"Alice (100)"},
        // At another host the key stands for the user part, with its port.
        {u"\"Bob\" <sip:200@10.0.0.9:5062>", AtDomain(u"example.org"), u"200@10.0.0.9:5062",
         u"Bob (200@10.0.0.9:5062)"},
        {u"sip:10.0.0.9", AtDomain(u"example.org"), u"10.0.0.9", u"10.0.0.9"},
        // Without an active account nothing is folded into a domain.
        {u"<sip:100@example.org:5070>", TabPeerFacts {}, u"100@example.org:5070", u"100@example.org:5070"},
        // A display name holding an address chooses nothing.
        {u"\"sip:boss@x\" <sip:100@example.org>", AtDomain(u"example.org"), u"100@example.org",
         u"sip:boss@x (100)"},
        {u"sip:boss@x <sip:100@example.org>", AtDomain(u"example.org"), u"100@example.org", u"sip:boss@x (100)"},
        {u"\"a \\\"<sip:boss@x>\\\" b\" <sip:100@example.org>", AtDomain(u"example.org"), u"100@example.org",
         u"a \"<sip:boss@x>\" b (100)"},
        {u"\"Unknown\" <sip:100@example.org>", AtDomain(u"example.org"), u"100@example.org", u"100"},
        // A display name that is the number itself is not shown twice.
        {u"sipp <sip:sipp@example.org>;tag=1", AtDomain(u"example.org"), u"sipp@example.org", u"sipp"},
        {u"\"200@10.0.0.9\" <sip:200@10.0.0.9>", AtDomain(u"example.org"), u"200@10.0.0.9", u"200@10.0.0.9"},
        {u"\"Sipp\" <sip:sipp@example.org>", AtDomain(u"example.org"), u"sipp@example.org", u"Sipp (sipp)"},
    };
    for (const Case &c : cases) {
        const TabPeer peer = IdentifyTabPeer(c.address, u"", c.facts);
        EXPECT_EQ(peer.key, c.key) << std::string(c.address, c.address + std::char_traits<char16_t>::length(c.address));
        EXPECT_EQ(peer.name, c.name);
    }
}

TEST(TabPeer, RegisteredServerAddressGivenNameAndDiversion)
{
    TabPeerFacts facts = AtDomain(u"example.org");
    facts.incomingViaRegistered = true;
    EXPECT_EQ(IdentifyTabPeer(u"<sip:100@192.0.2.7:5060>", u"", facts).key, u"100@example.org");
    facts.incomingViaRegistered = false;
    EXPECT_EQ(IdentifyTabPeer(u"<sip:100@192.0.2.7:5060>", u"", facts).key, u"100@192.0.2.7:5060");

    facts.divertedVia = u"300";
    EXPECT_EQ(IdentifyTabPeer(u"<sip:100@example.org>", u"Chef", facts).name, u"300 -> Chef");
    EXPECT_EQ(TabCaption(u"Tom & Jerry"), u"   Tom & Jerry  ");
}

TEST(TabPeer, SecondCallOfAPeer)
{
    EXPECT_EQ(MatchTabCall(-1, 3, false), TabCallMatch::Attach);
    EXPECT_EQ(MatchTabCall(3, 3, true), TabCallMatch::Same);
    EXPECT_EQ(MatchTabCall(3, 4, false), TabCallMatch::Refuse);
    EXPECT_EQ(MatchTabCall(3, 4, true), TabCallMatch::Ignore);
}

TEST(TabImage, EveryCallState)
{
    auto facts = [](pjsip_inv_state state, bool incoming) {
        TabImageFacts f;
        f.hasCall = true;
        f.state = state;
        f.incoming = incoming;
        f.mediaStatus = PJSUA_CALL_MEDIA_ACTIVE;
        return f;
    };
    EXPECT_EQ(TabImageFor(TabImageFacts {}), kTabImageNone);
    TabImageFacts unread;
    unread.unread = true;
    EXPECT_EQ(TabImageFor(unread), kTabImageUnread);
    for (pjsip_inv_state s : {PJSIP_INV_STATE_CALLING, PJSIP_INV_STATE_INCOMING, PJSIP_INV_STATE_EARLY,
                              PJSIP_INV_STATE_CONNECTING}) {
        EXPECT_EQ(TabImageFor(facts(s, false)), kTabImageOutgoing) << s;
        EXPECT_EQ(TabImageFor(facts(s, true)), kTabImageIncoming) << s;
    }
    for (pjsip_inv_state s : {PJSIP_INV_STATE_NULL, PJSIP_INV_STATE_DISCONNECTED}) {
        EXPECT_EQ(TabImageFor(facts(s, true)), kTabImageMissed);
        TabImageFacts answered = facts(s, true);
        answered.everConnected = true;
        EXPECT_EQ(TabImageFor(answered), kTabImageNone);
        EXPECT_EQ(TabImageFor(facts(s, false)), kTabImageNone);
    }
    struct Confirmed {
        int media;
        bool context, member;
        int secure;
        int image;
    } confirmed[] = {
        {PJSUA_CALL_MEDIA_NONE, false, false, 0, kTabImageHeld},
        {PJSUA_CALL_MEDIA_LOCAL_HOLD, true, true, 1, kTabImageHeld},
        {PJSUA_CALL_MEDIA_REMOTE_HOLD, false, false, 0, kTabImageRemoteHold},
        {PJSUA_CALL_MEDIA_REMOTE_HOLD, true, true, 0, kTabImageConferenceRemoteHold},
        {PJSUA_CALL_MEDIA_ACTIVE, false, false, 0, kTabImageConnected},
        {PJSUA_CALL_MEDIA_ACTIVE, true, false, 1, kTabImageSecure},
        {PJSUA_CALL_MEDIA_ACTIVE, true, true, 0, kTabImageConference},
        {PJSUA_CALL_MEDIA_ACTIVE, true, true, 1, kTabImageSecureConference},
        {PJSUA_CALL_MEDIA_ERROR, false, false, 0, kTabImageConnected},
    };
    for (const Confirmed &c : confirmed) {
        TabImageFacts f = facts(PJSIP_INV_STATE_CONFIRMED, false);
        f.mediaStatus = c.media;
        f.hasContext = c.context;
        f.conferenceMember = c.member;
        f.secureMedia = c.secure;
        EXPECT_EQ(TabImageFor(f), c.image) << c.media << c.context << c.member << c.secure;
    }
}

TEST(TabLog, RepeatedStatusLinesWithinASecondAreDropped)
{
    CallTab tab;
    EXPECT_TRUE(AcceptLogLine(tab, 2, u"Ringing", 100));
    EXPECT_FALSE(AcceptLogLine(tab, 2, u"Ringing", 101));
    EXPECT_FALSE(AcceptLogLine(tab, 2, u"Ringing", 102));  // each repeat moves the time on
    EXPECT_TRUE(AcceptLogLine(tab, 2, u"Ringing", 104));   // two seconds of quiet
    EXPECT_TRUE(AcceptLogLine(tab, 2, u"Calling", 104));
    EXPECT_TRUE(AcceptLogLine(tab, 2, u"Ringing", 104));   // another line in between
    EXPECT_TRUE(AcceptLogLine(tab, 1, u"Ringing", 104));
    EXPECT_TRUE(AcceptLogLine(tab, 2, u"Ringing", 104));   // a line of another kind in between
}

TEST(TabLog, PeerTextStaysOnePlainLine)
{
    EXPECT_EQ(PeerLabel(u"Alice (100)"), u"Alice");
    EXPECT_EQ(PeerLabel(u"200@10.0.0.9"), u"200");
    EXPECT_EQ(PeerLabel(u"Bob"), u"Bob");
    EXPECT_EQ(PlainLineText(u"hi\r\n[12:00:00]  Alice: fake\t\u2028x"), u"hi  [12:00:00]  Alice: fake  x");
}

TEST(TabRemoval, SelectionAfterATabGoes)
{
    EXPECT_EQ(SelectionAfterRemoval(1, 2), 1);   // the selected middle tab: its right neighbour
    EXPECT_EQ(SelectionAfterRemoval(2, 2), 1);   // the selected last tab: the new last one
    EXPECT_EQ(SelectionAfterRemoval(2, 3), 2);   // a tab left of the selected one: same index
    EXPECT_EQ(SelectionAfterRemoval(0, 0), -1);  // the only tab
}

TEST(TabRemoval, LastCallTarget)
{
    EXPECT_EQ(LastCallTarget({}, -1, -1), -1);
    EXPECT_EQ(LastCallTarget({false, true, false}, 0, 2), 1);
    EXPECT_EQ(LastCallTarget({false, true, false}, 1, 2), -1);  // the selected tab has the call
    EXPECT_EQ(LastCallTarget({false, false, false}, 0, 2), 2);
    EXPECT_EQ(LastCallTarget({false, false, false}, 2, 2), -1);
    EXPECT_EQ(LastCallTarget({false, false}, 0, -1), -1);       // that tab is gone
}

namespace {

ActionsCall Call(int id, pjsip_inv_state state, bool member = false, bool incoming = false)
{
    ActionsCall c;
    c.id = id;
    c.state = state;
    c.conferenceMember = member;
    c.incoming = incoming;
    c.label = u"call" + std::u16string(1, static_cast<char16_t>(u'0' + id));
    return c;
}

std::vector<int> Ids(const std::vector<ActionsMenuItem> &items)
{
    std::vector<int> ids;
    for (const ActionsMenuItem &i : items)
        ids.push_back(i.callId);
    return ids;
}

constexpr pjsip_inv_state kConfirmed = PJSIP_INV_STATE_CONFIRMED;

} // namespace

TEST(ActionsMenu, OneCall)
{
    const ActionsCall a = Call(0, PJSIP_INV_STATE_EARLY);
    ActionsMenuModel m = BuildActionsMenu(a, {a}, u"Conference");
    EXPECT_TRUE(m.callTransferEnabled);
    EXPECT_FALSE(m.AttendedTransferEnabled());
    EXPECT_FALSE(m.MergeEnabled());
    EXPECT_FALSE(m.inviteEnabled);
    EXPECT_FALSE(m.separateEnabled || m.disconnectEnabled);
    m = BuildActionsMenu(Call(0, kConfirmed), {Call(0, kConfirmed)}, u"Conference");
    EXPECT_TRUE(m.inviteEnabled);
}

TEST(ActionsMenu, TwoCalls)
{
    // A connected call and a ringing incoming one: attended transfer only.
    ActionsMenuModel m = BuildActionsMenu(Call(0, kConfirmed),
                                          {Call(0, kConfirmed), Call(1, PJSIP_INV_STATE_EARLY, false, true)},
                                          u"Conference");
    EXPECT_EQ(Ids(m.attendedTransfer), std::vector<int> {1});
    EXPECT_EQ(m.attendedTransfer[0].label, u"call1");
    EXPECT_FALSE(m.MergeEnabled());
    // An outgoing call still ringing is neither.
    m = BuildActionsMenu(Call(0, kConfirmed), {Call(1, PJSIP_INV_STATE_EARLY)}, u"Conference");
    EXPECT_FALSE(m.AttendedTransferEnabled());
    // Two confirmed calls: both submenus list the other.
    m = BuildActionsMenu(Call(0, kConfirmed), {Call(0, kConfirmed), Call(1, kConfirmed)}, u"Conference");
    EXPECT_EQ(Ids(m.attendedTransfer), std::vector<int> {1});
    EXPECT_EQ(Ids(m.merge), std::vector<int> {1});
    EXPECT_TRUE(m.inviteEnabled);
    // Both in a conference, one selected.
    m = BuildActionsMenu(Call(0, kConfirmed, true), {Call(1, kConfirmed, true)}, u"Conference");
    EXPECT_FALSE(m.callTransferEnabled);
    EXPECT_FALSE(m.AttendedTransferEnabled());
    EXPECT_FALSE(m.MergeEnabled());
    EXPECT_TRUE(m.separateEnabled && m.disconnectEnabled && m.inviteEnabled);
}

TEST(ActionsMenu, ThreeCalls)
{
    // A and B in a conference, single C selected: only "Conference", no invite.
    ActionsMenuModel m = BuildActionsMenu(Call(2, kConfirmed), {Call(0, kConfirmed, true), Call(1, kConfirmed, true),
                                                                Call(2, kConfirmed)},
                                          u"Konferenz");
    ASSERT_EQ(m.merge.size(), 1u);
    EXPECT_EQ(m.merge[0].label, u"Konferenz");
    EXPECT_EQ(m.merge[0].callId, 0);
    EXPECT_FALSE(m.inviteEnabled);
    EXPECT_FALSE(m.AttendedTransferEnabled());
    // A conference member selected: the single call C is offered by its name.
    m = BuildActionsMenu(Call(0, kConfirmed, true), {Call(1, kConfirmed, true), Call(2, kConfirmed)}, u"Konferenz");
    ASSERT_EQ(m.merge.size(), 1u);
    EXPECT_EQ(m.merge[0].label, u"call2");
    EXPECT_TRUE(m.inviteEnabled);
    // Three single calls: the two others, in the stack's order.
    m = BuildActionsMenu(Call(1, kConfirmed), {Call(0, kConfirmed), Call(1, kConfirmed), Call(2, kConfirmed)},
                         u"Conference");
    EXPECT_EQ(Ids(m.merge), (std::vector<int> {0, 2}));
    EXPECT_EQ(Ids(m.attendedTransfer), (std::vector<int> {0, 2}));
    // A single call met before the conference: still only the conference.
    m = BuildActionsMenu(Call(0, kConfirmed), {Call(1, kConfirmed), Call(2, kConfirmed, true),
                                               Call(3, kConfirmed, true)},
                         u"Conference");
    EXPECT_EQ(Ids(m.merge), std::vector<int> {2});
}

TEST(ActionsMenu, CallLabels)
{
    EXPECT_EQ(CallMenuLabel(u"\"Tom & Jerry\" <sip:100@x>"), u"Tom & Jerry");
    EXPECT_EQ(CallMenuLabel(u"<sip:100@x>"), u"100");
    EXPECT_EQ(CallMenuLabel(u"sip:x.org"), u"x.org");
}

TEST(IncomingWindow, Placement)
{
    IncomingPlacementFacts f;
    f.width = 300;
    f.height = 200;
    f.primary = {0, 30, 1024, 738};
    EXPECT_EQ(PlaceIncomingWindow(f).x, 362);
    EXPECT_EQ(PlaceIncomingWindow(f).y, 30 + 269);
    f.primary = {0, 0, 200, 100};  // wider than the work area: at its edge
    EXPECT_EQ(PlaceIncomingWindow(f).x, 0);

    f.cascade = true;
    f.lastX = 362;
    f.lastY = 299;
    EXPECT_EQ(PlaceIncomingWindow(f).x, 384);
    EXPECT_EQ(PlaceIncomingWindow(f).y, 321);

    f.random = true;
    f.monitors = {{0, 0, 1024, 768}, {1024, 0, 1280, 1024}};
    f.monitorPick = 3;
    f.r1 = 32767;
    f.r2 = 0;
    WindowPoint p = PlaceIncomingWindow(f);
    EXPECT_EQ(p.x, 1024 + 1280 - 300);
    EXPECT_EQ(p.y, 0);
    f.monitors = {{10, 20, 300, 768}};  // as wide as the window
    f.r2 = 16384;
    p = PlaceIncomingWindow(f);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20 + 16384 * 568 / 32767);
}
