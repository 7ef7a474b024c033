// Dial requests from the command line: schemes, a text after the number, and
// when the account is ready.
#include <gtest/gtest.h>

#include "app/calls/DialRequests.h"

TEST(ExternalDial, QuotesAndSchemesAreDropped)
{
    struct Case {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"tel:+15551234", u"+15551234"},
        {u"TEL:5551234", u"5551234"},
        {u"sip:bob@example.org", u"bob@example.org"},
        {u"Callto:bob", u"bob"},
        {u"\"\"callto:42\"", u"42"},
        {u"sips:bob@h", u"sips:bob@h"},  // only the three schemes
        {u"tel:sip:x", u"sip:x"},        // one scheme is dropped
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanExternalDialText(c.in), c.out);
}

TEST(ExternalDial, ATextAfterTheNumberIsAMessage)
{
    DialText d = SplitDialText(u"5551234\t");
    EXPECT_EQ(d.number, u"5551234");
    EXPECT_FALSE(d.hasMessage);

    d = SplitDialText(u"5551234 hello there  ");
    EXPECT_EQ(d.number, u"5551234");
    EXPECT_TRUE(d.hasMessage);
    EXPECT_EQ(d.message, u"hello there");

    d = SplitDialText(u" 5551234");  // a leading blank: empty number, nobody called
    EXPECT_EQ(d.number, u"");
    EXPECT_TRUE(d.hasMessage);
}

TEST(ExternalDial, DialsOnlyWhenTheAccountIsReady)
{
    // running, registered valid, local valid, accountId, registration code
    EXPECT_FALSE(CanDialNow(false, false, true, 0, 0));
    EXPECT_TRUE(CanDialNow(true, false, true, 0, 0));   // local account only
    EXPECT_TRUE(CanDialNow(true, true, true, 1, 200));
    EXPECT_FALSE(CanDialNow(true, true, true, 1, 100));  // still registering
    EXPECT_FALSE(CanDialNow(true, true, true, 1, 403));
    EXPECT_FALSE(CanDialNow(true, true, false, 0, 200)); // no active account
    EXPECT_FALSE(CanDialNow(true, false, false, 1, 0));
}
