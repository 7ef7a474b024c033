// Small rules of the stack set-up: the User-Agent, the TLS trust sources and
// the level curves.
#include <gtest/gtest.h>

#include "app/stack/ProductInfo.h"
#include "app/stack/SoundLevels.h"
#include "app/stack/TlsTrust.h"

TEST(StackText, UserAgentIsTheSettingOrProductSlashVersion)
{
    EXPECT_EQ(UserAgentText(u"MyPhone 1"), u"MyPhone 1");
    const std::u16string builtIn = UserAgentText(u"");
    // rfind with position 0 can match only at the very start, so this is a prefix test. It must
    // hold before substr(9), which cuts off the nine characters of name and slash.
    ASSERT_EQ(builtIn.rfind(u"Parlevox/", 0), 0u);
    const std::u16string version = builtIn.substr(9);
    int dots = 0;
    for (char16_t c : version) {
        if (c == u'.')
            ++dots;
        else
            EXPECT_TRUE(c >= u'0' && c <= u'9');
    }
    // Digits with two dots mean a version of three parts, in the form 1.2.3.
    EXPECT_EQ(dots, 2);
}

TEST(StackText, TlsTrustsTheSystemStoreUnlessOpenSslVariablesSayOtherwise)
{
    TlsTrustSources s = ChooseTlsTrustSources(nullptr, nullptr);
    EXPECT_EQ(s.caFile, "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(s.caDirectory, "");
    // A variable that is set but empty counts like one that is not set.
    s = ChooseTlsTrustSources("", "");
    EXPECT_EQ(s.caFile, "/etc/ssl/certs/ca-certificates.crt");
    s = ChooseTlsTrustSources("/tmp/ca.pem", nullptr);
    EXPECT_EQ(s.caFile, "/tmp/ca.pem");
    EXPECT_EQ(s.caDirectory, "");
    // Setting either variable replaces the system store completely: with a directory alone, the
    // file is empty too.
    s = ChooseTlsTrustSources(nullptr, "/tmp/certs");
    EXPECT_EQ(s.caFile, "");
    EXPECT_EQ(s.caDirectory, "/tmp/certs");
}

TEST(StackText, LevelCurves)
{
    EXPECT_FLOAT_EQ(CallReceiveLevel(0), 1.0f);
    EXPECT_FLOAT_EQ(CallReceiveLevel(100), 1.0f);
    // Above 100 the level climbs evenly to 4: 150 is halfway, 1 + 0.5 * 3 = 2.5.
    EXPECT_FLOAT_EQ(CallReceiveLevel(150), 2.5f);
    EXPECT_FLOAT_EQ(CallReceiveLevel(200), 4.0f);
    EXPECT_FLOAT_EQ(MicrophoneGain(0), 0.0f);
    EXPECT_FLOAT_EQ(MicrophoneGain(50), 0.5f);
    EXPECT_FLOAT_EQ(MicrophoneGain(100), 1.0f);
    // Above 100 this curve bends: a straight line to 7.31 would give about 4.16 at 150, not 3.39.
    EXPECT_NEAR(MicrophoneGain(150), 3.39f, 0.01f);
    EXPECT_NEAR(MicrophoneGain(200), 7.31f, 0.01f);
}
