#pragma once
// Dial requests that come from outside (the command line of the first start
// or of a second one): the address schemes they may carry, the number and an
// optional text after it, and whether the account is ready to dial.

#include <string>

#include "app/text/TrimText.h"

// Drops double quotes at both ends, then one leading "tel:" or "sip:" or
// "callto:" (any case).
std::u16string CleanExternalDialText(std::u16string text);

// A request split at its first blank: the number (trimmed) and the text after
// the blank (trimmed). Without a blank there is no message.
struct DialText {
    std::u16string number;
    std::u16string message;
    bool hasMessage = false;
};
DialText SplitDialText(const std::u16string &text);

// Whether a request can be dialled now: the stack runs and either only the
// local account exists, or an account is active and registered (200).
bool CanDialNow(bool stackRunning, bool registeredAccountValid, bool localAccountValid, int accountId,
                int registrationCode);

