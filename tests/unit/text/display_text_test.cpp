#include <gtest/gtest.h>

#include "app/text/DisplayText.h"

TEST(DisplayText, PeerTextStaysText)
{
    EXPECT_EQ(MenuLabelText(u"Tom & Jerry\tCtrl+X"), u"Tom && Jerry Ctrl+X");
    EXPECT_EQ(NotificationMarkupText(u"<b>&amp;</b>"), u"&lt;b&gt;&amp;amp;&lt;/b&gt;");
    EXPECT_EQ(CutToCodePoints(std::u16string(300, u'a'), 255).size(), 255u);
    // A pair at the cut stays whole or goes whole.
    const std::u16string pairs = u"a\U0001F600\U0001F600";
    EXPECT_EQ(CutToCodePoints(pairs, 2), u"a\U0001F600");
    EXPECT_EQ(CutToCodePoints(pairs, 9), pairs);
}
