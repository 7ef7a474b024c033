// The snapshot of the settings that the stack's threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/settings/StackSettings.h"

namespace {

// Builds one of two snapshots, n being 1 or 2, that differ in each field set here. The texts also
// differ in length, so a mixture of the two matches neither.
StackSettings Variant(int n)
{
    StackSettings s;
    s.accountId = n;
    s.domain = n == 1 ? u"one.example" : u"two.example.org";
    s.username = n == 1 ? u"alice" : u"bob-with-a-longer-name";
    s.autoAnswer = n;
    s.denyIncoming = n == 1 ? u"all" : u"rdomain";
    s.forceCodec = n;
    s.ringingSound = n == 1 ? u"a.wav" : u"another ringing sound.wav";
    s.silent = n;
    s.startHidden = n;
    s.cmdIncomingCall = n == 1 ? u"/bin/a" : u"/usr/local/bin/b";
    s.autoHangUpTime = n * 10;
    return s;
}

// Compares field by field with a freshly built variant. A field added to Variant has to be added
// here as well, or a mixed value in it would go unnoticed.
bool IsVariant(const StackSettings &s, int n)
{
    const StackSettings v = Variant(n);
    return s.accountId == v.accountId && s.domain == v.domain && s.username == v.username &&
           s.autoAnswer == v.autoAnswer && s.denyIncoming == v.denyIncoming && s.forceCodec == v.forceCodec &&
           s.ringingSound == v.ringingSound && s.silent == v.silent && s.startHidden == v.startHidden &&
           s.cmdIncomingCall == v.cmdIncomingCall && s.autoHangUpTime == v.autoHangUpTime;
}

} // namespace

TEST(StackSettingsSnapshot, ReadersSeeWholeSnapshotsWhileTheyChange)
{
    // Comes before the readers start, because they use the snapshot they get without testing the
    // pointer.
    PublishStackSettings(Variant(1));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Held in one pointer for both comparisons; asking twice could return two
                // different snapshots and report a tear where there is none.
                const std::shared_ptr<const StackSettings> s = CurrentStackSettings();
                if (!IsVariant(*s, 1) && !IsVariant(*s, 2))
                    ++torn;
                ++reads;
            }
        });
    }
    // A reader that keeps an old snapshot keeps it whole.
    const std::shared_ptr<const StackSettings> kept = CurrentStackSettings();
    // Even steps publish variant 1 and odd ones variant 2. The last step, 19999, is odd, so
    // variant 2 is current at the end.
    for (int i = 0; i < 20000; ++i)
        PublishStackSettings(Variant(i % 2 + 1));
    // On a busy machine the readers may not have run yet: let them read once.
    while (reads.load() < 3)
        std::this_thread::yield();
    // The readers use stop, torn and reads by reference, so they are stopped and joined before the
    // totals are checked and these variables go away.
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // Taken while variant 1 was the one published, this snapshot must be unchanged after 20000
    // further ones.
    EXPECT_TRUE(IsVariant(*kept, 1));
    EXPECT_TRUE(IsVariant(*CurrentStackSettings(), 2));
}
