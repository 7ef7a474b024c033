#pragma once
// What the status bar shows for the account's registration, the away state
// and a running call, as data: a text and an icon, and what else follows
// (a waiting dial request can go, a wrong password asks for attention).

#include <string>

// The state of the registered account as the stack reports it.
struct AccountStatusFacts {
    bool callsExist = false;       // the stack has calls
    bool accountValid = false;     // the registered account exists
    std::u16string statusText;     // the stack's status text of the account
    int statusCode = 0;            // its status code
    bool hasRegistration = false;  // the account registers with a server
    bool away = false;
    int transportKind = 0;         // 0 UDP, 1 TCP, 2 TLS
};

struct StatusDisplay {
    bool change = false;         // false: leave the status bar as it is
    std::u16string text;
    int icon = -1;               // -1 keeps the icon
    bool online = false;         // the account is online: dial what waits
    bool wrongPassword = false;  // 401 or 403: bring the window forward, prompt
};

// The display for a status request: text (empty: the account's state; "-":
// the account's state even during a call) and icon (-1 keeps it).
StatusDisplay DescribeStatus(const std::u16string &text, int icon, const AccountStatusFacts &facts);
