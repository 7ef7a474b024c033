/*
 * Checks the conversions between pjlib strings and UTF-16, the wording and reporting of status
 * codes, and the format of call durations. The wording depends on error texts registered with
 * pjlib, which a global test environment does before the first test runs. Reports are caught by a
 * recording function that appends to a shared vector, so the test using it clears the vector first
 * and removes the function afterwards.
 */
#include "app/text/Duration.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <pjlib.h>
#include <pjsip/sip_errno.h>

#include "tests/support/TempFolder.h"

namespace {

// A long non-ASCII status text, as a system message in another language can be.
constexpr pj_status_t kLongTextSpace = PJ_ERRNO_START_USER + PJ_ERRNO_SPACE_SIZE * 20;
// Has to lie in the range registered for LongText in SetUp, or pjlib would not ask that function
// for the text.
constexpr pj_status_t kLongTextStatus = kLongTextSpace + 1;

pj_str_t LongText(pj_status_t, char *buffer, pj_size_t size)
{
    std::string text;
    for (int i = 0; i < 60; ++i) text += "\xC3\x9C";  // U+00DC, two bytes each
    // One byte is kept for the closing zero. The text has 120 bytes, so a buffer of 80 gets 79 of
    // them: 39 whole characters and the first byte of the next.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return pj_str_t{buffer, static_cast<pj_ssize_t>(n)};
}

// The stack's error texts without starting a stack: pjlib and the SIP error
// space, as the endpoint registers it.
class StackErrorTexts : public ::testing::Environment {
public:
    // pjlib has to be initialised before the error ranges are registered.
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        ASSERT_EQ(pj_register_strerror(PJSIP_ERRNO_START, PJ_ERRNO_SPACE_SIZE, &pjsip_strerror), PJ_SUCCESS);
        ASSERT_EQ(pj_register_strerror(kLongTextSpace, PJ_ERRNO_SPACE_SIZE, &LongText), PJ_SUCCESS);
    }
    void TearDown() override { pj_shutdown(); }
};

// Registered during static initialisation, thus before the tests are run. GoogleTest owns the
// object and deletes it.
const auto *const stackErrorTexts = ::testing::AddGlobalTestEnvironment(new StackErrorTexts);

// Points into the given string without copying, so the string must outlive the result. The cast is
// needed because pj_str_t holds a pointer to non-const characters.
pj_str_t PjStr(const std::string &bytes)
{
    return pj_str_t{const_cast<char *>(bytes.data()), static_cast<pj_ssize_t>(bytes.size())};
}

std::string StackText(pj_status_t status)
{
    char buffer[80];
    const pj_str_t text = pj_strerror(status, buffer, sizeof buffer);
    // Copied by length while the local buffer still exists.
    return std::string(text.ptr, text.slen);
}

std::vector<std::u16string> reported;

void RecordReport(const std::u16string &text)
{
    reported.push_back(text);
}

}  // namespace

TEST(TextFromPjStr, Conversions)
{
    struct Case {
        std::string bytes;
        bool utf8;
        std::u16string text;
    };
    const Case cases[] = {
        {"J\xC3\xBCrgen", true, u"Jürgen"},
        {"J\xC3\xBCrgen", false, u"Jürgen"},  // the ANSI code page is UTF-8 here
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
        {"ab\xC3(", true, u""},  // invalid: empty
        {"ab\xC0\x80", true, u""},
        {std::string("ab\0cd", 5), true, u"ab"},  // stops at a zero byte
        {"x", true, u"x"},
        {"", true, u""},
    };
    for (const Case &c : cases) EXPECT_EQ(TextFromPjStr(PjStr(c.bytes), c.utf8), c.text) << c.bytes;

    const std::string longer = "abcdef";
    // Three bytes of a longer text with no zero after them: the length has to end the conversion.
    pj_str_t part = {const_cast<char *>(longer.data()), 3};
    EXPECT_EQ(TextFromPjStr(part, true), u"abc");
    pj_str_t none = {nullptr, 0};
    EXPECT_EQ(TextFromPjStr(none, true), u"");
}

// The buffer belongs to the caller, who releases it with std::free. The closing zero is not
// counted in slen. Text that cannot be encoded gives a null pointer and length 0, so nothing is
// left to free.
TEST(PjStrFromText, OwnsAUtf8Buffer)
{
    pj_str_t s = PjStrFromText(u"sip:jürgen@h");
    ASSERT_NE(s.ptr, nullptr);
    EXPECT_EQ(std::string(s.ptr, s.slen), "sip:j\xC3\xBCrgen@h");
    EXPECT_EQ(s.ptr[s.slen], '\0');
    std::free(s.ptr);

    s = PjStrFromText(std::u16string(u"a\xD800"));  // a broken surrogate
    EXPECT_EQ(s.ptr, nullptr);
    EXPECT_EQ(s.slen, 0);
}

TEST(DescribePjStatus, StackTextsEndInTheirCodeName)
{
    // What the rule below relies on.
    EXPECT_EQ(StackText(PJSIP_EINVALIDREQURI), "Invalid Request URI (PJSIP_EINVALIDREQURI)");
    EXPECT_EQ(StackText(PJSIP_EINVALIDURI), "Invalid URI (PJSIP_EINVALIDURI)");
}

TEST(DescribePjStatus, Texts)
{
    // The code name in brackets at the end of a stack text is removed, and the two codes for a bad
    // address share one simpler wording.
    const std::pair<pj_status_t, std::u16string> cases[] = {
        {PJSIP_EINVALIDREQURI, u"Invalid number"},
        {PJSIP_EINVALIDURI, u"Invalid number"},
        {PJSIP_EINVALIDSCHEME, u"Invalid URI scheme"},
        {PJ_EINVAL, u"Invalid value or argument"},
        {PJ_STATUS_FROM_OS(ENOENT), u"No such file or directory"},  // no code name: kept whole
    };
    for (const auto &[status, text] : cases) EXPECT_EQ(DescribePjStatus(status), text) << status;
}

TEST(DescribePjStatus, TextCutInsideACharacterKeepsTheWholeCharacters)
{
    EXPECT_EQ(DescribePjStatus(kLongTextStatus), std::u16string(39, u'\u00DC'));  // 79 bytes were given
}

TEST(DescribePjStatus, IsTranslated)
{
    TempFolder folder;
    // The key is the simplified wording, not the stack's text, so the translation has to come
    // after the rewording.
    WriteBytes(folder.File("langpack_de.txt"), "Language Pack\n[Invalid number]\nUng\xC3\xBCltige Nummer\n");
    ASSERT_EQ(ParseLanguagePack(folder.Path16("langpack_de.txt")), kLanguagePackLoaded);
    EXPECT_EQ(DescribePjStatus(PJSIP_EINVALIDREQURI), u"Ungültige Nummer");
    // Freed here because these tests have no fixture to do it, and later ones expect English
    // texts.
    FreeLanguagePack();
}

TEST(ReportPjStatus, ShowsOnlyFailures)
{
    SetPjStatusReporter(&RecordReport);
    reported.clear();
    EXPECT_FALSE(ReportPjStatus(PJ_SUCCESS));
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(ReportPjStatus(PJSIP_EINVALIDREQURI));
    EXPECT_EQ(reported, std::vector<std::u16string>{u"Invalid number"});
    // Taken out again, so that later reports do not land in the vector.
    SetPjStatusReporter(nullptr);
}

TEST(FormatDuration, Texts)
{
    struct Case {
        int seconds;
        bool force;
        std::u16string text;
    };
    // Zero gives an empty text unless forced. Minutes are padded only behind hours (60 is 1:00,
    // 3600 is 1:00:00), and hours do not wrap into days: 90000 / 3600 = 25.
    const Case cases[] = {
        {0, false, u""},
        {0, true, u"0:00"},
        {1, false, u"0:01"},
        {59, false, u"0:59"},
        {60, false, u"1:00"},
        {3599, false, u"59:59"},
        {3600, false, u"1:00:00"},
        {3661, true, u"1:01:01"},
        {86399, false, u"23:59:59"},
        {90000, false, u"25:00:00"},
    };
    for (const Case &c : cases) EXPECT_EQ(FormatDuration(c.seconds, c.force), c.text) << c.seconds;
}
