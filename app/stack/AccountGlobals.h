#pragma once
// Stack account ids and the transport kind of the active account. The
// registration sets them on the GUI thread; stack threads read them.

#include <atomic>

// Stack account id of the active account; -1 when none is added.
inline std::atomic<int> registeredAccountId{-1};
// Stack account id of the serverless local account; -1 when none.
inline std::atomic<int> localAccountId{-1};
// The transport the active account's addresses name: 0 UDP, 1 TCP, 2 TLS.
inline std::atomic<int> accountTransportKind{0};
