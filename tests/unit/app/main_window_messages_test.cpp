#include "app/MainWindowMessages.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

namespace {

// The test's main thread plays the GUI thread; a wx event handler stands in
// for the main window, and the test runs its queue by hand.
class MainWindowMessages : public ::testing::Test {
protected:
    void SetUp() override { AttachMainWindow(&window_); }
    void TearDown() override { DetachMainWindow(); }

    // Runs what is queued, as an event loop does: through the application,
    // and only when something is. (A handler refuses the call on an empty
    // queue, and leaves its queue's lock taken: a sender on another thread
    // would then wait for ever.)
    void Pump()
    {
        wxAppConsole *const app = wxAppConsole::GetInstance();  // the library's console application here
        if (app->HasPendingEvents())
            app->ProcessPendingEvents();
    }

    // Runs queued handlers until the condition holds (at most 5 s).
    template <class Condition>
    bool PumpUntil(Condition condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    wxInitializer initializer_;
    wxEvtHandler window_;
};

TEST_F(MainWindowMessages, SendReturnsAfterTheHandlerRanOnTheGuiThread)
{
    std::atomic<bool> returned {false};
    std::atomic<bool> ranOnGuiThread {false};
    bool sent = false;
    std::thread sender([&] {
        sent = SendToMainWindow([&] { ranOnGuiThread = wxIsMainThread(); });
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());  // waits while nothing runs the queue
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(ranOnGuiThread.load());

    // From the GUI thread itself it runs at once.
    bool direct = false;
    EXPECT_TRUE(SendToMainWindow([&] { direct = true; }));
    EXPECT_TRUE(direct);

    // A sender that comes while the GUI thread runs a queue still empty.
    // (What it shares outlives the test, should it wait for ever.)
    auto late = std::make_shared<std::atomic<bool>>(false);
    std::thread lateSender([late] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SendToMainWindow([late] { *late = true; });
    });
    const bool lateRan = PumpUntil([&] { return late->load(); });
    if (!lateRan)
        lateSender.detach();  // it waits for a queue that is never run
    else
        lateSender.join();
    EXPECT_TRUE(lateRan);
}

TEST_F(MainWindowMessages, PostedHandlersRunInOrder)
{
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(PostToMainWindow([&order, i] { order.push_back(i); }));
    });
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2}));
}

TEST_F(MainWindowMessages, AWindowThatGoesReleasesWaitingSendersAndDropsWhatIsQueued)
{
    std::atomic<int> ran {0};
    std::atomic<bool> returned {false};
    bool sent = true;
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> watch = payload;
    EXPECT_TRUE(PostToMainWindow([&ran, p = std::move(payload)] { ran += *p; }));
    std::thread sender([&] {
        sent = SendToMainWindow([&] { ++ran; });
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DetachMainWindow();  // the window's destruction begins
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(sent);
    Pump();
    EXPECT_EQ(ran.load(), 0);  // nothing runs on a window that is going
    EXPECT_FALSE(PostToMainWindow([&] { ++ran; }));
    EXPECT_FALSE(SendToMainWindow([&] { ++ran; }));
    window_.DeletePendingEvents();
    EXPECT_TRUE(watch.expired());  // the payload was freed with its handler
}

} // namespace
