#pragma once
// One tab of the call window: a peer, the call the tab shows (at most one at
// a time) and the tab's log. The call window creates and deletes the
// records; the call handling reads them and keeps mediaStatus.

#include <cstdint>
#include <string>

struct CallTab {
    std::u16string name;    // display text of the peer
    std::u16string number;  // user@host, or the host alone: the tab's identity
    std::string logRtf;     // the log, one byte of the RTF stream per character
    bool unread = false;
    std::u16string lastStatusLine;
    std::int64_t lastStatusTime = 0;
    std::int32_t callId = -1;       // -1: no call
    std::int32_t mediaStatus = 4;   // a media status; 4 none seen yet or ended
};
