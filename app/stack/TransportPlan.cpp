/*
 * Opens the transports one after another through the caller's creator and gathers their ids,
 * sharing one UDP transport between both UDP ids where no separate one is opened.
 */
#include "app/stack/TransportPlan.h"

namespace {

constexpr int kSipPort = 5060;
constexpr int kSipsPort = 5061;

int CreateWithFallback(SipTransportKind kind, int port, const TransportCreator &create)
{
    int id = create(kind, port);
    // A failed try on port 0 is not repeated, as it would ask for the same thing again.
    if (id == -1 && port != 0)
        id = create(kind, 0);
    return id;
}

} // namespace

TransportIds CreateTransports(int sourcePort, bool hasAccount, const TransportCreator &create)
{
    TransportIds ids;
    if (sourcePort != 0) {
        ids.udpTransportId = CreateWithFallback(SipTransportKind::Udp, sourcePort, create);
        if (!hasAccount) {
            if (sourcePort == kSipPort) {
                // A second transport on 5060 would clash with this one, so both ids share it, even
                // if the fallback moved it to another port.
                ids.localUdpTransportId = ids.udpTransportId;
            } else {
                ids.localUdpTransportId = create(SipTransportKind::Udp, kSipPort);
                if (ids.localUdpTransportId == -1)
                    ids.localUdpTransportId = ids.udpTransportId;
            }
        }
    } else {
        if (!hasAccount)
            ids.localUdpTransportId = create(SipTransportKind::Udp, kSipPort);
        ids.udpTransportId = create(SipTransportKind::Udp, 0);
        // True also with an account, when no 5060 transport was tried.
        if (ids.localUdpTransportId == -1)
            ids.localUdpTransportId = ids.udpTransportId;
    }
    ids.tcpTransportId = CreateWithFallback(SipTransportKind::Tcp, hasAccount ? 0 : kSipPort, create);
    ids.tlsTransportId = CreateWithFallback(SipTransportKind::Tls, hasAccount ? 0 : kSipsPort, create);
    return ids;
}
