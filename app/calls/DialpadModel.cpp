/*
 * Holds the dial pad's logic apart from its controls. The dialled list is loaded from numbered ini
 * keys, reordered in memory by RememberDialedNumber and written back by SaveDialedNumbers, so a
 * change lasts only once it is saved. Typed characters are mapped to actions for the page to carry
 * out, and slider positions are converted to levels and back.
 */
#include "app/calls/DialpadModel.h"

#include <algorithm>
#include <cwctype>

#include "platform/IniFile.h"
#include "platform/NumberText.h"

namespace {

constexpr char16_t kSection[] = u"Dialed";

bool SameIgnoringCase(const std::u16string &a, const std::u16string &b)
{
    // Equal sizes are what make indexing b with a's range valid below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

bool FitsOnOneLine(const std::u16string &text)
{
    return text.find_first_of(u"\r\n") == std::u16string::npos;
}

} // namespace

std::vector<std::u16string> LoadDialedNumbers(const std::u16string &iniFilePath)
{
    platform::IniFile ini;
    ini.Load(iniFilePath);
    std::vector<std::u16string> numbers;
    for (int n = 0;; ++n) {
        // A missing key and an empty value both end the list, so nothing after a gap is read.
        std::u16string value = ini.Get(kSection, platform::TextFromDecimal(n)).value_or(std::u16string());
        if (value.empty())
            break;
        numbers.push_back(value.substr(0, 255));
    }
    return numbers;
}

void SaveDialedNumbers(const std::u16string &iniFilePath, const std::vector<std::u16string> &numbers)
{
    platform::IniFile ini;
    ini.Load(iniFilePath);
    // Without this, a list that shrank from five to three numbers would leave keys 3 and 4 behind,
    // and the next load would read them.
    ini.DeleteSection(kSection);
    int key = 0;
    // The key advances only after a successful Set, which keeps the keys consecutive; loading
    // stops at the first gap.
    for (const std::u16string &number : numbers)
        if (!number.empty() && FitsOnOneLine(number) && ini.Set(kSection, platform::TextFromDecimal(key), number))
            ++key;
    ini.Save(iniFilePath);
}

void RememberDialedNumber(std::vector<std::u16string> &numbers, const std::u16string &number)
{
    auto found = std::find_if(numbers.begin(), numbers.end(),
                              [&](const std::u16string &n) { return SameIgnoringCase(n, number); });
    // In an empty list begin and end are equal, so the second test is needed to let the first
    // number through.
    if (found == numbers.begin() && found != numbers.end())
        return;
    // A repeated number frees its own place, so a full list of ten stays at ten without losing its
    // bottom entry.
    if (found != numbers.end())
        numbers.erase(found);
    else if (numbers.size() >= kDialedListLimit)
        numbers.pop_back();
    numbers.insert(numbers.begin(), number);
}

const std::vector<DialpadKey> &DialpadKeys()
{
    // Built once and never changed, so pointers from FindDialpadKey stay valid while the program
    // runs.
    static const std::vector<DialpadKey> keys = {
        {1061, u'1', true}, {1062, u'2', true}, {1063, u'3', true}, {1064, u'4', true}, {1065, u'5', true},
        {1066, u'6', true}, {1067, u'7', true}, {1068, u'8', true}, {1069, u'9', true}, {1072, u'*', true},
        {1060, u'0', true}, {1070, u'#', true}, {1035, u'<', false}, {1071, u'+', false}, {1028, u'C', false},
    };
    return keys;
}

const DialpadKey *FindDialpadKey(char16_t text)
{
    for (const DialpadKey &key : DialpadKeys())
        if (key.text == text)
            return &key;
    return nullptr;
}

TypedCharAction ActionForTypedChar(char16_t c, bool editFocused)
{
    TypedCharAction action;
    const bool digit = c >= u'0' && c <= u'9';
    char16_t key = 0;
    if (digit || c == u'*' || c == u'#')
        key = c;
    else if (c == u'/')
        key = u'#';
    if (key != 0) {
        action.kind = editFocused ? TypedCharAction::DtmfThenBase : TypedCharAction::PressKey;
        action.keyText = key;
        return action;
    }
    // With the focus in the number field, the remaining characters are left to the field's
    // ordinary handling.
    if (editFocused)
        return action;
    if (c == u'+') {
        action.kind = TypedCharAction::PressKey;
        action.keyText = u'+';
    } else if (c == u'\b' || c == u'-') {
        // Backspace and minus both press the delete key.
        action.kind = TypedCharAction::PressKey;
        action.keyText = u'<';
    } else if (c == u'.') {
        action.kind = TypedCharAction::AppendNoDtmf;
        action.keyText = u'.';
    }
    return action;
}

int LevelFromSliderPosition(int position)
{
    // Out-of-range positions are clamped first: 0 gives 200, 50 gives 150 and 250 gives 0.
    return kSliderMax - std::clamp(position, 0, kSliderMax);
}

int SliderPositionFromLevel(int level)
{
    return kSliderMax - std::clamp(level, 0, kSliderMax);
}

int SnapLevel(int level)
{
    // 95 and 104 become 100, while 90 and 110 stay as they are.
    if ((level > 90 && level < 100) || (level > 100 && level < 110))
        return 100;
    return level;
}
