// The port rules of the SIP transports, over a fake stack that records what
// it is asked to open and refuses chosen ports.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "app/stack/TransportPlan.h"

namespace {

using Opened = std::vector<std::pair<SipTransportKind, int>>;

// Each request is noted before the busy check, so refused ports show up in asked too. A refusal
// uses up no id, so the ids 0, 1, 2 give the order of the successful openings.
struct FakeStack {
    std::set<std::pair<SipTransportKind, int>> busy;
    Opened asked;
    int nextId = 0;

    // The returned function works on this object through its pointer, so the FakeStack must
    // outlive it.
    TransportCreator Creator()
    {
        return [this](SipTransportKind kind, int port) {
            asked.emplace_back(kind, port);
            if (busy.count({kind, port}))
                return -1;
            return nextId++;
        };
    }
};

constexpr auto U = SipTransportKind::Udp;
constexpr auto T = SipTransportKind::Tcp;
constexpr auto S = SipTransportKind::Tls;

} // namespace

TEST(TransportPlan, AnyPortsWithAnAccountUdpFirst)
{
    FakeStack stack;
    // Port 0 asks for any free port. With an account and no fixed port, the one UDP transport also
    // serves as the local one, hence id 0 twice.
    const TransportIds ids = CreateTransports(0, true, stack.Creator());
    EXPECT_EQ(stack.asked, (Opened{{U, 0}, {T, 0}, {S, 0}}));
    EXPECT_EQ(ids.udpTransportId, 0);
    EXPECT_EQ(ids.localUdpTransportId, 0);
    EXPECT_EQ(ids.tcpTransportId, 1);
    EXPECT_EQ(ids.tlsTransportId, 2);
}

TEST(TransportPlan, NoAccountOpensTheLocalUdpOn5060First)
{
    FakeStack stack;
    const TransportIds ids = CreateTransports(0, false, stack.Creator());
    // Without an account the local UDP transport on 5060 comes before the general one and so gets
    // id 0. TCP and TLS then ask for the fixed ports 5060 and 5061 instead of any port.
    EXPECT_EQ(stack.asked, (Opened{{U, 5060}, {U, 0}, {T, 5060}, {S, 5061}}));
    EXPECT_EQ(ids.localUdpTransportId, 0);
    EXPECT_EQ(ids.udpTransportId, 1);
}

TEST(TransportPlan, SourcePort5060WithoutAccountServesBoth)
{
    FakeStack stack;
    const TransportIds ids = CreateTransports(5060, false, stack.Creator());
    // The source port is already the local port, so UDP is asked for once; a second request for
    // 5060 would collide with the first.
    EXPECT_EQ(stack.asked, (Opened{{U, 5060}, {T, 5060}, {S, 5061}}));
    EXPECT_EQ(ids.udpTransportId, 0);
    EXPECT_EQ(ids.localUdpTransportId, 0);
}

TEST(TransportPlan, BusyFixedPortsFallBackToAnyPort)
{
    FakeStack stack;
    // The pairs include the kind, so UDP 5060 and TCP 5060 are separate entries and each has to be
    // refused by itself.
    stack.busy = {{U, 5070}, {U, 5060}, {T, 5060}, {S, 5061}};
    const TransportIds ids = CreateTransports(5070, false, stack.Creator());
    // UDP 5070, TCP and TLS each get a second try with port 0. The local UDP on 5060 does not,
    // because the general UDP transport can take its place.
    EXPECT_EQ(stack.asked,
              (Opened{{U, 5070}, {U, 0}, {U, 5060}, {T, 5060}, {T, 0}, {S, 5061}, {S, 0}}));
    EXPECT_EQ(ids.udpTransportId, 0);
    EXPECT_EQ(ids.localUdpTransportId, 0); // 5060 was busy: the UDP transport serves
    EXPECT_EQ(ids.tcpTransportId, 1);
    EXPECT_EQ(ids.tlsTransportId, 2);
}

TEST(TransportPlan, SourcePortWithAccountHasNoLocalTransport)
{
    FakeStack stack;
    const TransportIds ids = CreateTransports(5070, true, stack.Creator());
    // The source port applies to UDP alone; TCP and TLS still ask for any port.
    EXPECT_EQ(stack.asked, (Opened{{U, 5070}, {T, 0}, {S, 0}}));
    EXPECT_EQ(ids.localUdpTransportId, -1);
}

TEST(TransportPlan, TransportThatCannotBeOpenedStaysAbsent)
{
    FakeStack stack;
    stack.busy = {{S, 0}};
    const TransportIds ids = CreateTransports(0, true, stack.Creator());
    // A refused TLS transport is reported as -1 and does not make the whole set-up fail.
    EXPECT_EQ(ids.tlsTransportId, -1);
    EXPECT_EQ(stack.asked.back(), std::make_pair(S, 0)); // port 0 is not tried twice
    EXPECT_EQ(stack.asked.size(), 3u);
}
