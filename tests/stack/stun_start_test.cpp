// The account's STUN server at the stack's start and after it: a server that
// answers gives the transports and the calls its public address; one that
// does not answer holds neither the start nor a call for longer than the
// start's wait, and is taken back once it answers again.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "app/calls/StackCallbacks.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/SipStack.h"
#include "app/stack/StunWatch.h"
#include "tests/stack/stack_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The public address the server below tells every client.
constexpr char kMappedHost[] = "203.0.113.5";

// A STUN server on 127.0.0.1 that answers each binding request with the
// public address kMappedHost and the client's own port, or, while not
// answering, drops the requests as a firewall would.
class StunServer {
public:
    StunServer()
    {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StunServer()
    {
        quit_ = true;
        thread_.join();
        close(socket_);
    }
    std::string Text() const { return "127.0.0.1:" + std::to_string(port_); }
    std::u16string Address() const
    {
        const std::string text = Text();
        return std::u16string(text.begin(), text.end());
    }

    std::atomic<bool> answering{true};
    std::atomic<int> requests{0};

private:
    void Serve()
    {
        while (!quit_) {
            pollfd ready{socket_, POLLIN, 0};
            if (poll(&ready, 1, 20) != 1)
                continue;
            std::uint8_t in[1500];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &length);
            // A binding request: type 0x0001, then length, and the 16 bytes
            // of cookie and transaction id that the answer repeats.
            if (size < 20 || in[0] != 0x00 || in[1] != 0x01)
                continue;
            ++requests;
            if (!answering)
                continue;
            std::uint8_t out[44] = {0x01, 0x01, 0x00, 24};
            std::memcpy(out + 4, in + 4, 16);
            const std::uint32_t host = ntohl(inet_addr(kMappedHost));
            const std::uint16_t port = ntohs(from.sin_port);
            auto attribute = [&](std::uint8_t *at, std::uint16_t type, std::uint16_t p, std::uint32_t h) {
                const std::uint8_t bytes[12] = {static_cast<std::uint8_t>(type >> 8),
                                                static_cast<std::uint8_t>(type),
                                                0,
                                                8,
                                                0,
                                                1,
                                                static_cast<std::uint8_t>(p >> 8),
                                                static_cast<std::uint8_t>(p),
                                                static_cast<std::uint8_t>(h >> 24),
                                                static_cast<std::uint8_t>(h >> 16),
                                                static_cast<std::uint8_t>(h >> 8),
                                                static_cast<std::uint8_t>(h)};
                std::memcpy(at, bytes, sizeof bytes);
            };
            attribute(out + 20, 0x0001, port, host);                          // MAPPED-ADDRESS
            attribute(out + 32, 0x0020, port ^ 0x2112, host ^ 0x2112A442u);  // XOR-MAPPED-ADDRESS
            sendto(socket_, out, sizeof out, 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

std::atomic<int> settledNotices{0};
void CountNotice()
{
    ++settledNotices;
}

template <class Cond>
bool WaitFor(Cond cond, milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!cond() && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(5));
    return cond();
}

std::string Host(const pj_str_t &text)
{
    return std::string(text.ptr, static_cast<std::size_t>(text.slen));
}

std::string PublishedHost(int transport)
{
    pjsua_transport_info info;
    if (pjsua_transport_get_info(transport, &info) != PJ_SUCCESS)
        return "";
    return Host(info.local_name.host);
}

long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

class StunStartTest : public StackFixture {
protected:
    void SetUp() override
    {
        StackFixture::SetUp();
        appSettings->currentAccount.STUN = server_.Address();
        settledNotices = 0;
    }
    void TearDown() override
    {
        if (sipStackRunning)
            pjsua_call_hangup_all();
        StackFixture::TearDown();
    }
    // Starts the stack as the program does: the start goes on without
    // waiting for the STUN server, which the notice says has answered.
    bool StartWithNotice()
    {
        PublishStackSettings(StackSettingsFrom(*settings_));
        pjsua_callback callbacks;
        InstallStackCallbacks(callbacks);
        return StartSipStack(state_, *settings_, callbacks, &CountNotice);
    }
    // How long the stack takes to place a call (to a port where nothing
    // answers): the call's media ask the STUN server for their address.
    long CallSetupMs(pjsua_call_id &call)
    {
        EXPECT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::Added);
        SelectSoundDevices(state_, state_.playbackDeviceId);  // the null device: there is none
        pj_str_t to = pj_str(const_cast<char *>("sip:bob@127.0.0.1:9"));
        const auto start = Clock::now();
        EXPECT_EQ(pjsua_call_make_call(registeredAccountId, &to, nullptr, nullptr, nullptr, &call), PJ_SUCCESS);
        return ElapsedMs(start);
    }
    // The address the call's offer gives for its audio (the call is not
    // answered, so its media are still the offered ones).
    std::string CallMediaHost(pjsua_call_id call)
    {
        if (call < 0)
            return "";
        pjmedia_transport_info info;
        pjmedia_transport_info_init(&info);
        PJSUA_LOCK();
        const pjsua_call &record = pjsua_var.calls[call];
        const bool found = record.med_prov_cnt > 0 && record.media_prov[0].tp != nullptr &&
                           pjmedia_transport_get_info(record.media_prov[0].tp, &info) == PJ_SUCCESS;
        PJSUA_UNLOCK();
        if (!found)
            return "";
        char text[PJ_INET6_ADDRSTRLEN] = "";
        pj_sockaddr_print(&info.sock_info.rtp_addr_name, text, sizeof text, 0);
        return text;
    }

    StunServer server_;
};

} // namespace

TEST_F(StunStartTest, ServerThatAnswersGivesTheTransportsAndCallsItsAddress)
{
    for (const bool withNotice : {false, true}) {
        SCOPED_TRACE(withNotice ? "the start goes on and is told" : "the start waits");
        if (withNotice) {
            ASSERT_TRUE(StartWithNotice());
            ASSERT_TRUE(WaitFor([] { return settledNotices > 0; }, milliseconds(kStunAnswerWaitMs + 3000)));
            // An answer that came before the start looked needed no wait.
            if (state_.transportsPending) {
                ASSERT_TRUE(FinishSipStackStart(state_, *settings_));
            }
        } else {
            ASSERT_TRUE(Start());
        }
        EXPECT_FALSE(state_.transportsPending);
        // The stack has the account's server, that one alone.
        ASSERT_EQ(pjsua_var.ua_cfg.stun_srv_cnt, 1u);
        EXPECT_EQ(Host(pjsua_var.ua_cfg.stun_srv[0]), server_.Text());
        EXPECT_EQ(PublishedHost(state_.udpTransportId), kMappedHost);
        pjsua_call_id call = PJSUA_INVALID_ID;
        CallSetupMs(call);
        EXPECT_EQ(CallMediaHost(call), kMappedHost);
        StopSipStack(state_);
    }
}

TEST_F(StunStartTest, ServerThatDoesNotAnswerHoldsNeitherTheStartNorACall)
{
    server_.answering = false;
    for (const bool withNotice : {false, true}) {
        SCOPED_TRACE(withNotice ? "the start goes on and is told" : "the start waits");
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        if (withNotice) {
            ASSERT_TRUE(StartWithNotice());
            // Nothing waited for the server: the transports are still to come.
            EXPECT_TRUE(state_.transportsPending);
            EXPECT_FALSE(FinishSipStackStart(state_, *settings_));
            pjsua_transport_info transport;
            EXPECT_NE(pjsua_transport_get_info(0, &transport), PJ_SUCCESS);
            ASSERT_TRUE(WaitFor([] { return settledNotices > 0; }, milliseconds(kStunAnswerWaitMs + 3000)));
            EXPECT_TRUE(FinishSipStackStart(state_, *settings_));
        } else {
            ASSERT_TRUE(Start());
        }
        // The stack waited the start's wait, not its own STUN timeout.
        EXPECT_LE(ElapsedMs(start), static_cast<long>(kStunAnswerWaitMs) + 1500);
        EXPECT_GT(server_.requests.load(), 0);
        EXPECT_FALSE(state_.transportsPending);
        ASSERT_NE(state_.udpTransportId, -1);
        EXPECT_NE(PublishedHost(state_.udpTransportId), kMappedHost);
        // The stack goes without the server (it has none left to remove): a
        // call does not ask it again.
        EXPECT_EQ(pjsua_remove_stun_servers(), PJ_ENOTFOUND);
        pjsua_call_id call = PJSUA_INVALID_ID;
        EXPECT_LE(CallSetupMs(call), 500);
        EXPECT_NE(CallMediaHost(call), kMappedHost);
        StopSipStack(state_);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string said = "does not answer: going on without it";
        const std::size_t first = log.find(said);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(log.find(said, first + 1), std::string::npos) << "said more than once";
        settledNotices = 0;
    }
}

// Asked again 30 s after it did not answer, the server now answers: the
// stack takes it back, and the next call gets the public address from it.
TEST_F(StunStartTest, ServerThatAnswersAgainIsTakenBack)
{
    server_.answering = false;
    ASSERT_TRUE(Start());
    ASSERT_EQ(pjsua_remove_stun_servers(), PJ_ENOTFOUND);  // left out
    server_.answering = true;
    ASSERT_TRUE(WaitFor([] { return pjsua_var.ua_cfg.stun_srv_cnt == 1 && pjsua_var.stun_status == PJ_SUCCESS; },
                        milliseconds(45000)));
    pjsua_call_id call = PJSUA_INVALID_ID;
    CallSetupMs(call);
    EXPECT_EQ(CallMediaHost(call), kMappedHost);
}

// A server that stays silent is asked again 30 s after it was left out,
// and after that only twice as long after each check that it left
// unanswered.
TEST_F(StunStartTest, ASilentServerIsAskedAgainLessAndLessOften)
{
    server_.answering = false;
    ASSERT_TRUE(Start());
    const auto leftOut = Clock::now();
    // The start's own request goes on repeating for the stack's STUN
    // timeout (under 10 s) after the start has stopped waiting for it.
    std::this_thread::sleep_until(leftOut + milliseconds(kFirstStunRecheckMs - 10000));
    const int before = server_.requests;
    ASSERT_TRUE(WaitFor([&] { return server_.requests > before; }, milliseconds(20000)));
    const auto firstCheck = Clock::now();
    EXPECT_GE(firstCheck - leftOut, milliseconds(kFirstStunRecheckMs - 1000));
    // The check's own repeats end within the stack's STUN timeout (under
    // 10 s); the next check comes twice the first wait after that.
    std::this_thread::sleep_until(firstCheck + std::chrono::seconds(15));
    const int afterFirst = server_.requests;
    std::this_thread::sleep_until(firstCheck + milliseconds(kFirstStunRecheckMs) + std::chrono::seconds(20));
    EXPECT_EQ(server_.requests, afterFirst) << "asked again within twice the first wait";
}

// The stack's call that leaves the servers out: afterwards neither a new
// transport nor a call asks a server, not even the one that answered before;
// while the stack's own request is out it refuses.
TEST_F(StunStartTest, RemovedServersAreAskedByNoTransportAndNoCall)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(PublishedHost(state_.udpTransportId), kMappedHost);

    // The program's watch of the server stays out of this: the cancel below
    // would have it leave the server out itself.
    EndStunWatch();
    // While a request of the stack's own is out (the server is silent
    // meanwhile), the servers stay until the request is cancelled.
    const std::string serverText = server_.Text();
    pj_str_t text = pj_str(const_cast<char *>(serverText.c_str()));
    server_.answering = false;
    ASSERT_EQ(pjsua_update_stun_servers(1, &text, PJ_FALSE), PJ_SUCCESS);
    EXPECT_EQ(pjsua_remove_stun_servers(), PJ_EBUSY);
    ASSERT_EQ(pjsua_cancel_stun_resolution(nullptr, PJ_TRUE), PJ_SUCCESS);
    server_.answering = true;

    EXPECT_EQ(pjsua_remove_stun_servers(), PJ_SUCCESS);
    EXPECT_EQ(pjsua_remove_stun_servers(), PJ_ENOTFOUND);
    pjsua_transport_config config;
    pjsua_transport_config_default(&config);
    pjsua_transport_id id = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &config, &id), PJ_SUCCESS);
    EXPECT_NE(PublishedHost(id), kMappedHost);
    pjsua_call_id call = PJSUA_INVALID_ID;
    CallSetupMs(call);
    EXPECT_NE(CallMediaHost(call), kMappedHost);
}
