#pragma once
// Which SIP transports the stack opens, on which ports, with which fallbacks.

#include <functional>

enum class SipTransportKind { Udp, Tcp, Tls };

struct TransportIds {
    int udpTransportId = -1;
    int localUdpTransportId = -1; // the UDP transport on 5060 for the serverless local account
    int tcpTransportId = -1;
    int tlsTransportId = -1;
};

// Creates one transport on a port (0 = any free port); returns its stack id,
// or -1 when it could not be created.
using TransportCreator = std::function<int(SipTransportKind kind, int port)>;

// Opens UDP, TCP and TLS in this order. sourcePort applies to UDP only; with
// no active account a UDP transport on 5060 serves the local account and TCP
// and TLS take their well-known ports 5060 and 5061. A fixed port that cannot
// be opened falls back to any free port; a transport that cannot be opened at
// all keeps the id -1.
TransportIds CreateTransports(int sourcePort, bool hasAccount, const TransportCreator &create);
