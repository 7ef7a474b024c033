// The sound device is closed while the phone waits and opens for a call or a
// sound; with no device that opens, the stack's null device takes its place.
// The test's sound configuration has no device at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "app/calls/CallOperations.h"
#include "app/calls/EventSounds.h"
#include "app/settings/StackSettings.h"
#include "sipp_peer.h"
#include "stack_harness.h"

namespace {

// The callee's media port: sends every packet back to where it came from.
class RtpEcho {
public:
    RtpEcho() { fd_ = OpenLoopbackUdp(port_); }
    ~RtpEcho() { close(fd_); }
    int Port() const { return port_; }
    void Echo()
    {
        unsigned char packet[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                return;
            sendto(fd_, packet, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class IdleSoundDeviceTest : public CallStackTest {
protected:
    // The stack closes an unused device a second after its last use (the
    // bound leaves room for a loaded machine).
    static bool DeviceClosesWhileIdle() { return PumpUntil([] { return !SoundDeviceOpen(); }, 6000); }
};

std::uint32_t ReceivedPackets(pjsua_call_id id)
{
    pjsua_stream_stat stat;
    if (pjsua_call_get_stream_stat(id, 0, &stat) != PJ_SUCCESS)
        return 0;
    return stat.rtcp.rx.pkt;
}

} // namespace

TEST_F(IdleSoundDeviceTest, ACallAfterALongIdleSetsUpAndCarriesMediaAtOnce)
{
    ASSERT_TRUE(DeviceClosesWhileIdle());
    // Long enough for the stack's worker to settle in a long wait.
    PumpFor(3000);
    ASSERT_FALSE(SoundDeviceOpen());

    RtpEcho media;
    SippPeer callee("uas_answer_until_bye.xml",
                    {{"RTP_PORT", std::to_string(media.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(callee.Start());
    // The call opens the devices first, as the program's calls do.
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    // No device opens here: the call runs on the null device.
    EXPECT_TRUE(SoundDeviceOpen());
    EXPECT_TRUE(stack_.nullSoundDevice);

    ASSERT_TRUE(PumpUntil([&] { return Info(id).media_status == PJSUA_CALL_MEDIA_ACTIVE; }, 5000)) << callee.Log();
    // The phone sends at once and reads what comes back at once: the echo of
    // its first packets is counted within a fraction of a second, and far
    // within the stack worker's longest wait (10 s) even on a loaded machine.
    const auto active = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil([&] { media.Echo(); return ReceivedPackets(id) >= 5; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - active, std::chrono::milliseconds(3000));

    HangUpCall(id);
    EXPECT_EQ(callee.Wait(10000, [&] { Pump(); media.Echo(); }), 0) << callee.Log();
    EXPECT_TRUE(DeviceClosesWhileIdle());
}

TEST_F(IdleSoundDeviceTest, AnIncomingCallAnsweredAfterALongIdleCarriesMediaAtOnce)
{
    appSettings->autoAnswer = 2;
    PublishStackSettings(StackSettingsFrom(*appSettings));
    ASSERT_TRUE(DeviceClosesWhileIdle());
    PumpFor(3000);

    // Answered on this thread, the window's: the call's socket and timers are
    // set up here while the stack's worker waits.
    SippPeer caller("uac_answered_echo.xml", {{"FROM_USER", "erin"}, {"HEADER", "X-AUTOANSWER: TRUE"}});
    ASSERT_TRUE(caller.Start("127.0.0.1:" + std::to_string(localPort_),
                             {"-rtp_echo", "-mi", "127.0.0.1", "-mp", std::to_string(FreeUdpPort())}));
    pjsua_call_id id = PJSUA_INVALID_ID;
    ASSERT_TRUE(PumpUntil([&] {
        unsigned count = 1;
        return pjsua_enum_calls(&id, &count) == PJ_SUCCESS && count == 1 &&
               Info(id).media_status == PJSUA_CALL_MEDIA_ACTIVE;
    }, 5000)) << caller.Log();
    EXPECT_TRUE(SoundDeviceOpen());
    const auto active = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil([&] { return ReceivedPackets(id) >= 5; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - active, std::chrono::milliseconds(3000));
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
    EXPECT_TRUE(DeviceClosesWhileIdle());
}

TEST_F(IdleSoundDeviceTest, ASoundPlayedWhileIdleOpensTheDeviceWhichClosesAfterwards)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    ASSERT_EQ(std::system("sox -n -r 8000 -c 1 -b 16 -e signed-integer ringout.wav synth 0.3 sine 440 2>/dev/null"),
              0);

    ASSERT_TRUE(DeviceClosesWhileIdle());
    handler_->HandlePlaySound(kSoundRingOut, u"");
    ASSERT_NE(stack_.ringPlayerId, -1);
    EXPECT_TRUE(SoundDeviceOpen());
    EXPECT_TRUE(stack_.nullSoundDevice);
    // The sound ends by itself; a second later the device is closed again.
    EXPECT_TRUE(PumpUntil([&] { return stack_.ringPlayerId == -1; }, 3000));
    EXPECT_TRUE(DeviceClosesWhileIdle());
    EXPECT_EQ(chdir(here), 0);
}
