#include "platform/SingleInstance.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Request header on the wire: request, data size, data kind (host order: both
// ends are the same program on the same machine).
struct RequestHeader {
    std::uint32_t request;
    std::uint32_t size;
    std::uint64_t dataKind;
};

// What goes back for a request: this byte once it is whole and goes to the
// handler, then the Answer when the handler has returned.
constexpr std::uint8_t kRequestRead = 'R';
struct Answer {
    std::int64_t handled;  // 0 when the instance could not act on the request
    std::int64_t result;
};

bool UsableFolder(const std::string &path, bool mayFixMode)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0) {
        if (!mayFixMode || ::chmod(path.c_str(), 0700) != 0)
            return false;
    }
    return true;
}

bool ValidName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool SocketAddress(const std::string &name, sockaddr_un &address, std::string &path)
{
    if (!ValidName(name))
        return false;
    const std::string folder = InstanceRuntimeFolder();
    if (folder.empty())
        return false;
    path = folder + "/" + name + ".sock";
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsSameUser(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

void SetTimeouts(int fd, std::chrono::milliseconds wait)
{
    const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool TimeoutError()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The kernel ends a long wait of a socket late, by up to 2 s for one of 30 s
// (far timers are coarse), so a step that must end by a deadline waits in
// short spells, each ended within a few milliseconds of its time.
constexpr std::chrono::milliseconds kWaitSpell {500};

// Before each spell of a step that must end by the deadline (when there is
// one): lets the socket wait for the spell or the time left, whichever is
// shorter. False, as a time-out, when no time is left.
bool ArmForSpell(int fd, const Deadline &deadline)
{
    if (!deadline)
        return true;
    // Rounded up: a step never gives up before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        errno = EAGAIN;
        return false;
    }
    SetTimeouts(fd, std::min(left, kWaitSpell));
    return true;
}

// After a call that failed: whether to make it again (it was interrupted, or
// its spell ended with time left until the deadline). Reads errno.
bool CallAgain(const Deadline &deadline)
{
    if (errno == EINTR)
        return true;
    return deadline && TimeoutError() && std::chrono::steady_clock::now() < *deadline;
}

bool WriteAll(int fd, const void *data, std::size_t size, const Deadline &deadline = std::nullopt)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        if (!ArmForSpell(fd, deadline))
            return false;
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && CallAgain(deadline))
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes by the deadline. False on an error, a time-out
// (timedOut tells) or the end of the stream.
bool ReadAll(int fd, void *data, std::size_t size, bool &timedOut, const Deadline &deadline)
{
    auto *bytes = static_cast<std::uint8_t *>(data);
    std::size_t done = 0;
    timedOut = false;
    while (done < size) {
        if (!ArmForSpell(fd, deadline)) {
            timedOut = true;
            return false;
        }
        const ssize_t n = ::recv(fd, bytes + done, size - done, 0);
        if (n < 0 && CallAgain(deadline))
            continue;
        if (n <= 0) {
            timedOut = n < 0 && TimeoutError();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string InstanceRuntimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string folder = runtime;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (UsableFolder(folder, false))
            return folder;
    }
    const std::string folder = "/tmp/parlevox-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return UsableFolder(folder, true) ? folder : std::string();
}

namespace {

// The marker this process holds (shared), or -1, and its name.
int heldMarker = -1;
std::string heldMarkerName;

void HoldMarker(int fd, const std::string &name)
{
    if (heldMarker >= 0)
        ::close(heldMarker);
    heldMarker = fd;  // ours until the process ends: the descriptor stays open
    heldMarkerName = name;
}

std::string LockFilePath(const std::string &name, const char *suffix)
{
    if (!ValidName(name))
        return {};
    const std::string folder = InstanceRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name + suffix;
}

int OpenLockFile(const std::string &name, const char *suffix)
{
    const std::string path = LockFilePath(name, suffix);
    return path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Every process that holds the channel's lock file has it open for writing:
// it closes the file (also by ending) before its lock is gone.
int WatchClosing(const std::string &path)
{
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Drain(int fd)
{
    alignas(inotify_event) char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
}

void CloseFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int Lock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Whether no other process holds the marker of that name. This process keeps
// holding it.
bool MarkerHeldByThisProcessAlone(const std::string &name)
{
    if (heldMarker < 0 || heldMarkerName != name)
        return true;
    // A lock changes kind by being dropped and taken anew: the shared hold
    // is taken again whatever the exclusive try gave.
    const bool alone = Lock(heldMarker, LOCK_EX | LOCK_NB) == 0;
    Lock(heldMarker, LOCK_SH);
    return alone;
}

} // namespace

bool CreateInstanceMarker(const std::string &name, bool &alreadyExists)
{
    alreadyExists = false;
    const int fd = OpenLockFile(name, ".lock");
    if (fd < 0)
        return false;
    // Every running instance holds the marker shared: an exclusive lock is
    // had only while none runs.
    if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        Lock(fd, LOCK_SH);
        HoldMarker(fd, name);
        return true;
    }
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    alreadyExists = busy;
    return busy;
}

bool JoinInstanceMarker(const std::string &name)
{
    const int fd = OpenLockFile(name, ".lock");
    if (fd < 0)
        return false;
    // Waits only while a start tries its exclusive lock, which it gives back
    // at once.
    if (Lock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return false;
    }
    HoldMarker(fd, name);
    return true;
}

InstanceConnection::~InstanceConnection()
{
    Close();
}

void InstanceConnection::Close()
{
    CloseFd(fd_);
}

bool InstanceConnection::Open(const std::string &name, std::chrono::milliseconds answerTimeout)
{
    timedOut_ = false;
    sockaddr_un address {};
    std::string path;
    if (fd_ >= 0 || !SocketAddress(name, address, path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Also bounds the connect, which waits while the instance's queue of
    // connections is full.
    deadline_ = std::chrono::steady_clock::now() + std::max(answerTimeout, std::chrono::milliseconds(1));
    int connected = -1;
    do
        connected = ArmForSpell(fd, deadline_)
                        ? ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address)
                        : -1;
    while (connected != 0 && CallAgain(deadline_));
    if (connected != 0 || !PeerIsSameUser(fd)) {
        timedOut_ = connected != 0 && TimeoutError();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::optional<std::int64_t> InstanceConnection::Send(InstanceRequest request, std::uint64_t dataKind,
                                                     const void *data, std::uint32_t size)
{
    leftUnhandled_ = true;
    timedOut_ = false;
    if (fd_ < 0 || size > InstanceEndpoint::kMaxDataSize || (size > 0 && data == nullptr))
        return std::nullopt;
    const RequestHeader header {static_cast<std::uint32_t>(request), size, dataKind};
    // Only a whole request is read, so one that could not be sent whole was
    // not. A connection that ends before anything came back was turned away
    // unread. A byte other than the mark proves nothing: the request then
    // counts as read.
    if (!WriteAll(fd_, &header, sizeof header, deadline_) || (size > 0 && !WriteAll(fd_, data, size, deadline_))) {
        timedOut_ = TimeoutError();
        Close();
        return std::nullopt;
    }
    std::uint8_t read = 0;
    ssize_t n = -1;
    do
        n = ArmForSpell(fd_, deadline_) ? ::recv(fd_, &read, sizeof read, 0) : -1;
    while (n < 0 && CallAgain(deadline_));
    if (n < 0 && TimeoutError()) {
        // No mark in time. Once this end takes nothing more, the instance can
        // no longer mark the request read, and it acts only on a request whose
        // mark went out: a mark that came in the meantime is still here.
        timedOut_ = true;
        ::shutdown(fd_, SHUT_RD);
        n = ::recv(fd_, &read, sizeof read, MSG_DONTWAIT);
        leftUnhandled_ = n != 1;
        Close();
        return std::nullopt;
    }
    if (n == 1)
        leftUnhandled_ = false;
    Answer answer {};
    if (n == 1 && read == kRequestRead && ReadAll(fd_, &answer, sizeof answer, timedOut_, deadline_)) {
        if (answer.handled != 0)
            return answer.result;
        leftUnhandled_ = true;
    }
    Close();
    return std::nullopt;
}

HandOverResult HandOverToInstance(const std::string &name, const std::vector<InstanceMessage> &messages,
                                  std::chrono::milliseconds answerTimeout)
{
    const auto begun = std::chrono::steady_clock::now();
    const auto end = begun + std::chrono::milliseconds(kHandOverRetryForMs);
    // One time-out for the whole hand-over, whichever step it waits on.
    const auto answerBy = begun + answerTimeout;
    std::size_t next = 0;
    for (;;) {
        bool exists = false;
        if (!CreateInstanceMarker(name, exists) || !exists)
            return {};  // none runs: the marker is this start's now (when it can be had)
        InstanceConnection connection;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(answerBy - std::chrono::steady_clock::now());
        if (!connection.Open(name, left)) {
            // It holds the channel and does not take the connection: no
            // second instance beside it (a start that asks nothing of it is
            // done).
            if (connection.TimedOut())
                return {next < messages.size() ? HandOverOutcome::NotRead : HandOverOutcome::HandedOver, next};
            break;
        }
        for (; next < messages.size(); ++next) {
            const InstanceMessage &m = messages[next];
            if (connection.Send(m.request, m.dataKind, m.data.data(), static_cast<std::uint32_t>(m.data.size())))
                continue;
            // An instance that holds the channel and does not answer gets
            // nothing more from this start, and no second instance beside it.
            if (connection.TimedOut())
                return {connection.LeftUnhandled() ? HandOverOutcome::NotRead : HandOverOutcome::ReadNotAnswered,
                        next};
            if (connection.LeftUnhandled())
                break;
        }
        if (next == messages.size())
            return {HandOverOutcome::HandedOver, 0};
        // Turned away by an instance that is ending: another one that runs
        // takes the channel over in a moment, or none is left.
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverRetryMs));
    }
    // An instance that has not published its window yet (or a channel that
    // keeps turning this start away): this start runs as a full instance
    // beside it, and holds the marker as well, so that a later start finds a
    // running instance whichever of them ends first.
    JoinInstanceMarker(name);
    return {};
}

InstanceEndpoint::~InstanceEndpoint()
{
    Join();
}

bool InstanceEndpoint::Publish(const std::string &name, Handler handler)
{
    sockaddr_un address {};
    std::string path;
    if (ownerFd_ >= 0 || !handler || !SocketAddress(name, address, path))
        return false;
    ownerFd_ = OpenLockFile(name, ".owner");
    if (ownerFd_ < 0)
        return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    socketPath_ = path;
    name_ = name;
    // Another running instance may own the channel: then the thread waits to
    // take it over, woken when the owner lets go of it. The watch comes
    // before the try, so that no letting go after the try goes unseen.
    closingFd_ = WatchClosing(LockFilePath(name, ".owner"));
    const bool owner = Lock(ownerFd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (owner)
        CloseFd(closingFd_);
    if (wakeFd_ < 0 || (owner && !Listen())) {
        CloseFd(wakeFd_);
        CloseFd(closingFd_);
        CloseFd(ownerFd_);
        return false;
    }
    handler_ = std::move(handler);
    thread_ = std::thread(&InstanceEndpoint::Run, this);
    return true;
}

bool InstanceEndpoint::Listen()
{
    // Made beside the published name and then moved over it in one step: a
    // socket left there by an earlier instance is replaced, and one that
    // still answers goes on answering until this one is in place. Its name is
    // short: no longer than the published name of the program's channel.
    static std::atomic<unsigned> made {0};
    const std::string temporary = socketPath_.substr(0, socketPath_.rfind('/') + 1) + ".parlevox-" +
                                  std::to_string(::getpid()) + "-" + std::to_string(made++);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (temporary.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(temporary.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(temporary.c_str(), 0600);
    if (::listen(fd, 8) != 0 || ::lstat(temporary.c_str(), &st) != 0 ||
        ::rename(temporary.c_str(), socketPath_.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    listenFd_ = fd;
    socketInode_ = st.st_ino;
    return true;
}

void InstanceEndpoint::Unpublish()
{
    auto stillOurs = [this] {
        struct stat st {};
        return ::lstat(socketPath_.c_str(), &st) == 0 && st.st_ino == socketInode_;
    };
    if (MarkerHeldByThisProcessAlone(name_)) {
        if (stillOurs())
            ::unlink(socketPath_.c_str());
        ::close(ownerFd_);
    } else {
        // Another instance runs: it takes the channel over. Until its socket
        // has replaced this one, every connection is closed unread, so that
        // its start tries again (a connection left waiting would hang it).
        // When that one is late the socket is left behind, refusing, as a
        // killed owner's is (a start then runs as an instance beside it, and
        // the next one's socket replaces it): removed after a look, it could
        // be the next one's, just put there.
        ::close(ownerFd_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverWaitMs);
        while (stillOurs() && std::chrono::steady_clock::now() < end) {
            pollfd listening {listenFd_, POLLIN, 0};
            if (::poll(&listening, 1, kHandOverCheckMs) > 0) {
                const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    ::close(connection);
            }
        }
    }
    ownerFd_ = -1;
    ::close(listenFd_);  // connections still queued on it end unread
    listenFd_ = -1;
}

void InstanceEndpoint::Stop()
{
    if (wakeFd_ < 0)
        return;
    std::uint64_t one = 1;
    // Wakes the thread; a full counter (never reached) still wakes it.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void InstanceEndpoint::Join()
{
    Stop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

namespace {

// A connection of a second start whose next request is being read.
struct PendingClient {
    int fd = -1;
    std::vector<std::uint8_t> bytes;   // what has arrived of the request
    std::size_t wanted = sizeof(RequestHeader);
    std::chrono::steady_clock::time_point deadline;
};

// Reads what has arrived without waiting. False when the peer is gone or the
// request is malformed; complete tells whether the request is whole.
bool ReadArrived(PendingClient &client, bool &complete)
{
    complete = false;
    for (;;) {
        const std::size_t have = client.bytes.size();
        client.bytes.resize(client.wanted);
        const ssize_t n = ::recv(client.fd, client.bytes.data() + have, client.wanted - have, MSG_DONTWAIT);
        if (n <= 0) {
            client.bytes.resize(have);
            if (n < 0 && (errno == EINTR))
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        client.bytes.resize(have + static_cast<std::size_t>(n));
        if (client.bytes.size() < client.wanted)
            continue;
        if (client.wanted == sizeof(RequestHeader)) {
            RequestHeader header {};
            std::memcpy(&header, client.bytes.data(), sizeof header);
            if (header.size > InstanceEndpoint::kMaxDataSize || header.request < 1 || header.request > 3)
                return false;
            client.wanted += header.size;
            if (header.size > 0)
                continue;
        }
        complete = true;
        return true;
    }
}

void Restart(PendingClient &client)
{
    client.bytes.clear();
    client.wanted = sizeof(RequestHeader);
    client.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(InstanceEndpoint::kRequestTimeoutMs);
}

} // namespace

void InstanceEndpoint::Run()
{
    // Every connection is read at once, without waiting on any one of them, so
    // a second start that stalls (sends nothing, or a byte now and then) holds
    // up nobody: it is dropped when its request is not whole in time. Whole
    // requests are handled one after the other, in the order they complete.
    std::vector<PendingClient> clients;
    bool stopping = false;
    std::chrono::steady_clock::time_point retryUntil {};
    while (!stopping) {
        std::vector<pollfd> fds;
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({closingFd_, POLLIN, 0});
        auto now = std::chrono::steady_clock::now();
        // An instance that waits for the channel sleeps until a holder of the
        // lock file closes it; its lock goes a moment after the close, so the
        // lock is tried again for a short while. Without the watch it looks
        // now and then.
        int timeout = -1;
        if (WaitingForChannel())
            timeout = closingFd_ < 0 ? kTakeOverCheckMs : now < retryUntil ? kTakeOverRetryMs : -1;
        for (const PendingClient &client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now).count();
            const int wait = left < 0 ? 0 : static_cast<int>(left) + 1;
            if (timeout < 0 || wait < timeout)
                timeout = wait;
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (WaitingForChannel()) {
            const bool closed = fds[2].revents != 0;
            if (closed) {
                Drain(closingFd_);
                retryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeOverRetryWindowMs);
            }
            if ((closingFd_ < 0 || closed || std::chrono::steady_clock::now() < retryUntil) &&
                Lock(ownerFd_, LOCK_EX | LOCK_NB) == 0) {
                // Owned now: listening, or, when the socket cannot be made,
                // giving the channel up (the close wakes the other waiting
                // instances) and staying unreachable.
                CloseFd(closingFd_);
                if (!Listen())
                    CloseFd(ownerFd_);
            }
        }

        // Read everything that has arrived, then hand whole requests over.
        std::vector<std::size_t> whole;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (fds[i + 3].revents == 0)
                continue;
            bool complete = false;
            if (!ReadArrived(clients[i], complete)) {
                ::close(clients[i].fd);
                clients[i].fd = -1;
            } else if (complete) {
                whole.push_back(i);
            }
        }
        // A request goes to the handler only once the sender knows that it
        // was read; those left when the thread stops end unread.
        for (std::size_t i : whole) {
            PendingClient &client = clients[i];
            RequestHeader header {};
            std::memcpy(&header, client.bytes.data(), sizeof header);
            const std::vector<std::uint8_t> data(client.bytes.begin() + sizeof header, client.bytes.end());
            bool answered = WriteAll(client.fd, &kRequestRead, sizeof kRequestRead);
            if (answered) {
                const std::optional<std::int64_t> result =
                    handler_(static_cast<InstanceRequest>(header.request), header.dataKind, data);
                const Answer answer {result ? 1 : 0, result.value_or(0)};
                answered = WriteAll(client.fd, &answer, sizeof answer);
            }
            if (!answered) {
                ::close(client.fd);
                client.fd = -1;
            } else {
                Restart(client);  // the same start may send another request
            }
            pollfd wake {wakeFd_, POLLIN, 0};
            if (::poll(&wake, 1, 0) > 0) {
                stopping = true;  // the thread ends after this request
                break;
            }
        }

        now = std::chrono::steady_clock::now();
        for (PendingClient &client : clients) {
            if (client.fd >= 0 && client.deadline <= now) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [](const PendingClient &c) { return c.fd < 0; }),
                      clients.end());

        if (!stopping && (fds[0].revents & POLLIN) != 0) {
            const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0 && !PeerIsSameUser(connection)) {
                ::close(connection);
            } else if (connection >= 0) {
                // Answers are small and go out at once; a peer that does not
                // take them in time is dropped.
                SetTimeouts(connection, std::chrono::seconds(2));
                if (clients.size() >= kMaxPendingConnections) {
                    ::close(clients.front().fd);
                    clients.erase(clients.begin());
                }
                PendingClient client;
                client.fd = connection;
                Restart(client);
                clients.push_back(std::move(client));
            }
        }
    }
    for (PendingClient &client : clients)
        ::close(client.fd);
    CloseFd(closingFd_);
    if (listenFd_ >= 0)
        Unpublish();
    else
        CloseFd(ownerFd_);
}

} // namespace platform
