#pragma once
// Conversions between the stack's pj_str_t strings and the program's UTF-16
// text, and the user text of a stack status.

#include <string>

#include <pj/types.h>

// The text of s (up to its length or a zero byte). With utf8 set the bytes are
// UTF-8 (peer addresses, header values, URIs): an invalid text gives an empty
// string. Otherwise they are in the ANSI code page (status texts, Call-IDs).
std::u16string TextFromPjStr(const pj_str_t &s, bool utf8);

// A new zero-terminated UTF-8 buffer (free it with free), or null.
char *Utf8FromText(const std::u16string &text);

// A pj_str_t over a new UTF-8 buffer from Utf8FromText; the caller frees its
// ptr with free. A failed conversion gives a null pointer and length 0.
pj_str_t PjStrFromText(const std::u16string &text);

// The stack's text of a status without its trailing parenthesised code name,
// "Invalid number" for an invalid (request) URI, translated.
std::u16string DescribePjStatus(pj_status_t status);

// Shows a status text to the user. The program's reporter writes it to
// stderr unless another is set (the main window sets one that opens a message
// box). Code that may not ask the user (a second start's request) is handed a
// reporter of its own and passes it on to where failures are reported.
using PjStatusReporter = void (*)(const std::u16string &text);
void SetPjStatusReporter(PjStatusReporter reporter);

// False for success. Otherwise shows DescribePjStatus of the status through
// the reporter given, or the program's when none is, and returns true.
bool ReportPjStatus(pj_status_t status, PjStatusReporter reporter = nullptr);

// Shows a failure's text the same way.
void ReportStatusText(const std::u16string &text, PjStatusReporter reporter = nullptr);
