#include "sipp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a UDP socket is bound to 127.0.0.1:port in this network namespace
// (read from the kernel's table, so that the look itself takes no port).
bool LoopbackUdpPortBound(int port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        if (fields >> slot >> local && local == wanted)
            return true;
    }
    return false;
}

std::string Tail(const std::string &text, std::size_t bytes)
{
    return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

} // namespace

int OpenLoopbackUdp(int &port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

int FreeUdpPort()
{
    int port = 0;
    close(OpenLoopbackUdp(port));
    return port;
}

SippPeer::SippPeer(const std::string &scenario, const std::map<std::string, std::string> &values)
{
    std::string text = ReadFile(std::string(PARLEVOX_SCENARIO_DIR) + "/" + scenario);
    for (const auto &[name, value] : values) {
        const std::string key = "@" + name + "@";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    scenarioFile_ = folder_ + "/" + scenario;
    std::ofstream(scenarioFile_) << text;
    port_ = FreeUdpPort();
}

SippPeer::~SippPeer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool SippPeer::Start(const std::string &target, const std::vector<std::string> &options)
{
    // The media port is picked here and bound by sipp a moment later: when
    // another program took it meanwhile, sipp ends at once saying so, and
    // starts again on another one. (sipp finds a free control port itself.)
    for (int attempt = 1;; ++attempt) {
        if (!Spawn(target, options, FreeUdpPort()))
            return false;
        // Ready once its SIP port is bound (a loaded machine may take a
        // while), or once it has ended already: Wait reports how.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!ended && !LoopbackUdpPortBound(port_)) {
            siginfo_t info{};
            ended = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid_;
            if (!ended && std::chrono::steady_clock::now() >= end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return false;
            }
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // sipp binds the port and the three above it (audio and video RTP,
        // each with its RTCP), and says which one it could not bind.
        const bool mediaPortTaken =
            ended && ReadFile(folder_ + "/errors.log").find("Unable to bind ") != std::string::npos;
        if (!mediaPortTaken || attempt == 3)
            return true;
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

bool SippPeer::Spawn(const std::string &target, const std::vector<std::string> &options, int mediaPort)
{
    std::vector<std::string> args = {"sipp"};
    if (!target.empty())
        args.push_back(target);
    const std::vector<std::string> common = {
        "-sf", scenarioFile_, "-i", "127.0.0.1", "-p", std::to_string(port_),
        "-mi", "127.0.0.1", "-mp", std::to_string(mediaPort),
        "-m", "1", "-timeout", "30s", "-nostdin", "-trace_err", "-error_file", folder_ + "/errors.log"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = folder_ + "/out.log";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int result = posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        pid_ = -1;
    return result == 0;
}

int SippPeer::Wait(int timeoutMs, const std::function<void()> &idle)
{
    if (pid_ <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (idle)
            idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

std::string SippPeer::Log() const
{
    return Tail(ReadFile(folder_ + "/out.log"), 3000) + "\n--- errors\n" +
           Tail(ReadFile(folder_ + "/errors.log"), 3000);
}
