#pragma once
// What the dial pad page decides without a window: the list of dialled
// numbers (section "Dialed"), the keys and what a typed character does, and
// the level sliders' positions and levels.

#include <string>
#include <vector>

// --- Dialled numbers ---------------------------------------------------------

// At most this many numbers are kept when a new one is called.
inline constexpr std::size_t kDialedListLimit = 10;

// Keys "0", "1", ... of section "Dialed" up to the first missing or empty one.
std::vector<std::u16string> LoadDialedNumbers(const std::u16string &iniFilePath);
// Deletes the section and writes the list again as keys "0", "1", ...; a
// number the file cannot hold on one line is left out without a gap.
void SaveDialedNumbers(const std::u16string &iniFilePath, const std::vector<std::u16string> &numbers);

// Puts a called (trimmed) number on top: an entry equal to it without regard
// to letter case is removed first; when it is new and the list holds 10 or
// more, the bottom entry goes. The top entry called again changes nothing.
void RememberDialedNumber(std::vector<std::u16string> &numbers, const std::u16string &number);

// --- Keys ------------------------------------------------------------------

// The fifteen keys of the pad, in the order of their controls.
struct DialpadKey {
    int id;            // control id
    char16_t text;     // caption and the character it appends ('<' deletes, 'C' clears)
    bool dtmf;         // sent as a DTMF digit
};
const std::vector<DialpadKey> &DialpadKeys();
const DialpadKey *FindDialpadKey(char16_t text);

// What a typed character does on the page.
struct TypedCharAction {
    enum Kind {
        Base,           // ordinary handling (the focused control gets it)
        PressKey,       // focus the key `keyText` and press it
        DtmfThenBase,   // send `keyText` as DTMF, then the ordinary handling
        AppendNoDtmf,   // append the character without DTMF, focus unchanged
    } kind = Base;
    char16_t keyText = 0;
};
// editFocused: the number field has the keyboard focus.
TypedCharAction ActionForTypedChar(char16_t c, bool editFocused);

// --- Level sliders ----------------------------------------------------------

// Sliders run 0 (top) .. 200 (bottom); the level is 200 - position.
inline constexpr int kSliderMax = 200;
int LevelFromSliderPosition(int position);
int SliderPositionFromLevel(int level);
// Levels just off unity (91..99, 101..109) snap to 100.
int SnapLevel(int level);
