#pragma once
// One running instance per user: a marker that tells a new start whether an
// instance exists (an exclusive lock on a file), and a channel to the running
// instance's main window (a Unix-domain socket) through which a second start
// hands its requests over and waits until they are handled.
//
// Both live in the user's runtime folder: $XDG_RUNTIME_DIR, else a private
// folder /tmp/parlevox-<uid> with mode 0700. A lock or socket left behind by a
// killed instance does not stop the next start: the kernel drops the lock with
// its holder, and a socket that nobody listens on counts as no instance.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The folder that holds the marker and the channel, without a trailing "/".
// Empty when no private folder can be had.
std::string InstanceRuntimeFolder();

// The instance marker: held (shared) by every running instance for the rest
// of its process, so it exists as long as any instance runs, whichever ended
// first.
//
// Tells whether another process holds the marker of the given name, and when
// none does, takes it for this one. Returns false when the marker could not
// be made at all; otherwise alreadyExists tells whether another process holds
// it (this one then does not).
bool CreateInstanceMarker(const std::string &name, bool &alreadyExists);

// Takes the marker also while another process holds it: for a start that
// runs as a full instance because no running instance answered yet. False
// when it cannot be had.
bool JoinInstanceMarker(const std::string &name);

// What a second start asks of the running instance's main window.
enum class InstanceRequest : std::uint32_t {
    Close = 1,          // close the program
    Show = 2,           // show the window and bring it to the front
    CopyData = 3,       // a block of data of a given kind (the command line)
};

// A second start's side: one connection to the running instance.
class InstanceConnection {
public:
    InstanceConnection() = default;
    ~InstanceConnection();
    InstanceConnection(const InstanceConnection &) = delete;
    InstanceConnection &operator=(const InstanceConnection &) = delete;

    // Connects to the instance that published the given name. answerTimeout
    // bounds the whole connection: the connect, and every request sent on it
    // until it is read and answered, end at most that long after the Open.
    // False when no instance listens there, when it runs as another user, or
    // when the connect timed out (TimedOut then tells).
    bool Open(const std::string &name, std::chrono::milliseconds answerTimeout = kAnswerTimeout);

    // Sends one request and waits until the running instance has handled it.
    // Returns the handler's result, or nothing when no answer came or the
    // instance did not act on the request.
    std::optional<std::int64_t> Send(InstanceRequest request, std::uint64_t dataKind = 0,
                                     const void *data = nullptr, std::uint32_t size = 0);

    // After a Send that gave nothing: true when the instance surely left the
    // request alone (it never read it, or it was ending and could no longer
    // act on it), so it may go to the instance that runs next; false when it
    // read the request and no answer came (it may have acted on it).
    bool LeftUnhandled() const { return leftUnhandled_; }

    // After an Open or a Send that failed: true when the instance holds the
    // channel but did not take the connection or the request, or did not
    // answer, in time. The connection is closed then, and a request that was
    // not read by then never will be.
    bool TimedOut() const { return timedOut_; }

    // Longest wait for a connection, from the connect to its last answer.
    static constexpr std::chrono::milliseconds kAnswerTimeout {30000};

private:
    void Close();

    int fd_ = -1;
    std::chrono::steady_clock::time_point deadline_ {};
    bool leftUnhandled_ = false;
    bool timedOut_ = false;
};

// The running instance's side: accepts connections of the same user on a
// thread of its own and hands every request to the handler, which may pass it
// on to the GUI thread and wait there. A whole request is acknowledged as read
// just before it goes to the handler, and a request that was read is always
// answered after the handler returned: with its result, or with word that the
// instance could not act on it. A request that was never acknowledged was not
// handled, so its sender may give it to another instance.
//
// One instance at a time owns the channel (an exclusive lock beside the
// marker). Another instance that runs at the same time waits for it and takes
// the channel over when the owner ends. Until the next one's socket has
// replaced it, the ending owner's socket stays in place and turns every
// connection away unread, so a start made meanwhile tries again and reaches
// the next one.
class InstanceEndpoint {
public:
    // Gives the request's result, or nothing when the instance could not act
    // on it (it is ending).
    using Handler = std::function<std::optional<std::int64_t>(
        InstanceRequest request, std::uint64_t dataKind, const std::vector<std::uint8_t> &data)>;

    InstanceEndpoint() = default;
    ~InstanceEndpoint();
    InstanceEndpoint(const InstanceEndpoint &) = delete;
    InstanceEndpoint &operator=(const InstanceEndpoint &) = delete;

    // Listens under the given name, replacing a socket that another start left
    // there, or, while another instance owns the channel, waits to take it
    // over. False when the socket (or the wait) cannot be set up.
    bool Publish(const std::string &name, Handler handler);

    // Stops accepting. Returns at once, also when called from inside the
    // handler; the thread ends after the request it is handling and gives
    // the channel up: it removes the socket when no other instance runs, else
    // it turns connections away until the next one's socket is in place
    // (kHandOverWaitMs at most).
    void Stop();

    // Stop, then wait for the thread. Never call from inside the handler.
    void Join();

    // Largest data block a request may carry.
    static constexpr std::uint32_t kMaxDataSize = 1u << 20;
    // A request must be whole this long after the connection was made (or
    // after the answer to the previous one), else the connection is dropped.
    static constexpr int kRequestTimeoutMs = 2000;
    // Connections whose request is still being read; beyond that the oldest
    // one is dropped.
    static constexpr std::size_t kMaxPendingConnections = 16;
    // An instance that waits for the channel tries it when a holder of the
    // lock file closes that, then every kTakeOverRetryMs for
    // kTakeOverRetryWindowMs (the lock goes just after the close); where
    // closes cannot be watched, every kTakeOverCheckMs. An ending owner turns
    // connections away and looks every kHandOverCheckMs whether the next
    // one's socket has replaced its own, for kHandOverWaitMs at most.
    static constexpr int kTakeOverRetryMs = 20;
    static constexpr int kTakeOverRetryWindowMs = 1000;
    static constexpr int kTakeOverCheckMs = 50;
    static constexpr int kHandOverCheckMs = 5;
    static constexpr int kHandOverWaitMs = 2000;

private:
    void Run();
    bool Listen();
    void Unpublish();
    bool WaitingForChannel() const { return listenFd_ < 0 && ownerFd_ >= 0; }

    Handler handler_;
    std::thread thread_;
    int ownerFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int closingFd_ = -1;  // watches the channel's lock file while waiting
    std::string name_;
    std::string socketPath_;
    std::uint64_t socketInode_ = 0;
};

// A request of a second start, with its data (InstanceEndpoint::kMaxDataSize
// bytes at most).
struct InstanceMessage {
    InstanceRequest request;
    std::uint64_t dataKind = 0;
    std::vector<std::uint8_t> data;
};

// How a second start's hand-over went.
enum class HandOverOutcome {
    NoInstance,      // no instance takes the messages: this start runs as one
    HandedOver,      // every message reached a running instance
    NotRead,         // the running instance did not take the message at
                     // `failed` in time: it and those after it were never read
    ReadNotAnswered, // it read the message at `failed` but did not answer it
                     // in time; those after it were not sent
};

struct HandOverResult {
    HandOverOutcome outcome = HandOverOutcome::NoInstance;
    std::size_t failed = 0;  // the message that got no answer in time
};

// A second start's hand-over: sends the messages in order to the running
// instance. A message that an instance left unhandled goes to the one that
// runs next, also while two instances pass the channel on; one that was read
// is never sent again, answered or not.
//
// NoInstance when no instance takes them: none runs, or the ones that run
// have not published yet, or the channel keeps turning the start away for
// kHandOverRetryForMs. This start then runs as an instance itself, holding
// the marker when one can be had.
//
// An instance that holds the channel and has not answered every message
// within answerTimeout of the call (stopped, or its window busy), whichever
// step it is at, ends the hand-over there: NotRead or ReadNotAnswered, no
// later message is tried, and this start does not run as an instance (it
// would be a second one beside it).
HandOverResult HandOverToInstance(const std::string &name, const std::vector<InstanceMessage> &messages,
                                  std::chrono::milliseconds answerTimeout = InstanceConnection::kAnswerTimeout);

// A start that was turned away tries again every kHandOverRetryMs, for
// kHandOverRetryForMs at most: long enough for two hand-overs in a row.
inline constexpr int kHandOverRetryMs = 20;
inline constexpr int kHandOverRetryForMs = 2 * InstanceEndpoint::kHandOverWaitMs;

} // namespace platform
