#pragma once
// A sipp peer on 127.0.0.1 for one test: a scenario from the scenario folder
// with its placeholders filled in, on free ports, ended within a bounded time.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

// A UDP port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort();
// A non-blocking UDP socket bound to a free port on 127.0.0.1 (its number in
// port, 0 when binding failed); the caller closes it.
int OpenLoopbackUdp(int &port);

class SippPeer {
public:
    // scenario: file name in the scenario folder; values replace "@NAME@".
    SippPeer(const std::string &scenario, const std::map<std::string, std::string> &values);
    ~SippPeer();
    SippPeer(const SippPeer &) = delete;
    SippPeer &operator=(const SippPeer &) = delete;

    // Starts sipp as a server (no target) or a client calling target
    // ("127.0.0.1:port"), with extra options.
    bool Start(const std::string &target = std::string(), const std::vector<std::string> &options = {});
    // Runs idle() until sipp ends or the time is up (then sipp is killed).
    // The exit code, or -1 when it had to be killed.
    int Wait(int timeoutMs, const std::function<void()> &idle);

    int Port() const { return port_; }
    // The end of sipp's output and error files, for failure messages.
    std::string Log() const;

private:
    bool Spawn(const std::string &target, const std::vector<std::string> &options, int mediaPort);

    TempFolder temp_;
    const std::string folder_ = temp_.path();
    std::string scenarioFile_;
    int port_ = 0;
    pid_t pid_ = -1;
};
