#pragma once
// The rules of the call window that need no window: which tab a peer's
// address belongs to and how the tab is named, what a tab's image shows, which
// log lines are kept, what the Actions menu offers, which tab is selected after
// one goes, which tab "Last Call" picks, and where an incoming-call window
// opens. The windows ask these and only draw what they answer.

#include <pjsua-lib/pjsua.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/calls/CallTab.h"
#include "app/stack/AddressHelpers.h"

// Splits a peer's address as the stack reports it (a name-addr such as
// "Name" <sip:user@host>;tag=x, or a bare URI). The display name is read as
// one, so a "sip:" inside it, quoted or not, cannot stand in for the URI.
void SplitPeerAddress(const std::u16string &address, AddressParts &parts);

// What the tab rule needs to know besides the address.
struct TabPeerFacts {
    bool accountActive = false;           // an account is active (not the local one)
    std::u16string domain;                // the active account's domain
    bool incomingViaRegistered = false;   // an incoming call through the registered account
    std::u16string divertedVia;           // the call's diverting address, or empty
};

struct TabPeer {
    std::u16string key;   // the tab's identity: user@host, or the host alone
    std::u16string name;  // the tab's name
};

// The tab key and name for a peer's address; name is the caller's name for
// the tab, or empty to build one (display name and user part, or the key).
TabPeer IdentifyTabPeer(const std::u16string &address, const std::u16string &name, const TabPeerFacts &facts);

// A tab's caption: the name between three blanks before and two after.
std::u16string TabCaption(const std::u16string &name);

// What becomes of a call reported for a peer whose tab exists.
enum class TabCallMatch {
    Attach,   // the tab had no call: it shows this one now
    Same,     // the tab shows this call already
    Refuse,   // the tab shows another call: this one is answered 486
    Ignore,   // another call, already ended: nothing is done
};
TabCallMatch MatchTabCall(int tabCallId, int callId, bool disconnected);

// The tab image indices.
enum TabImage : int {
    kTabImageNone = -1,
    kTabImageOutgoing = 0,
    kTabImageIncoming = 1,
    kTabImageMissed = 2,
    kTabImageConnected = 3,
    kTabImageSecure = 4,
    kTabImageConference = 5,
    kTabImageSecureConference = 6,
    kTabImageUnread = 7,
    kTabImageHeld = 8,
    kTabImageRemoteHold = 9,
    kTabImageConferenceRemoteHold = 10,
};

struct TabImageFacts {
    bool unread = false;
    bool hasCall = false;        // call information is given
    pjsip_inv_state state = PJSIP_INV_STATE_NULL;
    bool incoming = false;
    bool everConnected = false;  // a connect duration above zero
    int mediaStatus = PJSUA_CALL_MEDIA_NONE;
    bool hasContext = false;
    bool conferenceMember = false;
    int secureMedia = 0;
};
int TabImageFor(const TabImageFacts &facts);

// Whether a log line of the kind is appended now (seconds since 1970): the
// same status line within a second of the last one is dropped, and the time
// of the last one moves on. Updates the tab's record of its last status line.
bool AcceptLogLine(CallTab &tab, int kind, const std::u16string &text, std::int64_t now);

// The label of a peer line: the tab's name up to " (" or, failing that, "@".
std::u16string PeerLabel(const std::u16string &name);

// Text from outside as one plain line: line breaks, tabs and other control
// characters become blanks, so it cannot start a line of its own.
std::u16string PlainLineText(const std::u16string &text);

// The tab selected after a tab went: the one that was selected when it is
// still there, else the new last one; -1 when no tab is left.
int SelectionAfterRemoval(int previousSelected, int newCount);

// The tab "Last Call" selects, or -1 for none: the first tab with a call other
// than the selected one; when no tab has a call, the tab of the call that
// ended last (lastCallIndex, -1 when that tab is gone) unless it is selected.
int LastCallTarget(const std::vector<bool> &tabHasCall, int selected, int lastCallIndex);

// A call as the Actions menu sees it.
struct ActionsCall {
    int id = -1;
    bool incoming = false;
    pjsip_inv_state state = PJSIP_INV_STATE_NULL;
    bool conferenceMember = false;
    std::u16string label;  // CallMenuLabel of its peer
};

struct ActionsMenuItem {
    std::u16string label;
    int callId = -1;
};

// The Actions menu for the selected call and the stack's other calls (in the
// stack's order).
struct ActionsMenuModel {
    bool callTransferEnabled = false;
    std::vector<ActionsMenuItem> attendedTransfer;  // item ids from kAttendedTransferFirst
    std::vector<ActionsMenuItem> merge;             // item ids from kMergeFirst
    bool inviteEnabled = false;
    bool separateEnabled = false;
    bool disconnectEnabled = false;
    bool AttendedTransferEnabled() const { return !attendedTransfer.empty(); }
    bool MergeEnabled() const { return !merge.empty(); }
};
constexpr int kAttendedTransferFirst = 40200;
constexpr int kMergeFirst = 40300;
constexpr int kMaxMenuCalls = 32;

ActionsMenuModel BuildActionsMenu(const ActionsCall &selected, const std::vector<ActionsCall> &others,
                                  const std::u16string &conferenceLabel);

// A call's name in a menu: the display name of its peer, else the user part,
// else the host.
std::u16string CallMenuLabel(const std::u16string &remoteInfo);

// Where an incoming-call window of the given size opens.
struct WorkArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
struct IncomingPlacementFacts {
    int width = 0;
    int height = 0;
    bool random = false;              // the "randomAnswerBox" setting
    std::vector<WorkArea> monitors;   // every monitor's work area (random placement)
    unsigned monitorPick = 0;         // which monitor, taken modulo their count
    int r1 = 0, r2 = 0;               // pseudo-random numbers in 0..32767
    bool cascade = false;             // another incoming-call window is open
    int lastX = 0, lastY = 0;         // the top-left corner of the newest one
    WorkArea primary;                 // the primary monitor's work area
};
struct WindowPoint {
    int x = 0;
    int y = 0;
};
WindowPoint PlaceIncomingWindow(const IncomingPlacementFacts &facts);
