#pragma once
// One tab of the call window: a peer, the call the tab shows (at most one at
// a time) and the tab's log. The call window creates and deletes the
// records; the call handling reads them and keeps mediaStatus.

#include <cstdint>
#include <string>
#include <vector>

// One line of a tab's log, kept as its parts so that the window can draw it
// (and draw it again when the tab is shown) without parsing anything.
struct CallLogLine {
    int kind = 2;              // 0 own, 1 peer, 2 status
    std::u16string time;       // the local time of the line, as shown
    std::u16string label;      // who speaks (own and peer lines), or empty
    std::u16string text;       // one line of plain text
};

struct CallTab {
    std::u16string name;    // display text of the peer
    std::u16string number;  // user@host, or the host alone: the tab's identity
    // The address last dialled for the tab (with its port, which the
    // identity may leave out); calls from the tab go there. Empty: number.
    std::u16string dialAddress;
    std::vector<CallLogLine> log;  // the log, oldest line first
    bool unread = false;
    std::u16string lastStatusLine;
    std::int64_t lastStatusTime = 0;
    std::int32_t callId = -1;       // -1: no call
    std::int32_t mediaStatus = 4;   // a media status; 4 none seen yet or ended
};
