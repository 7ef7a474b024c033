#include "stack_harness.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/stack/StackWorker.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallOperations.h"
#include "app/calls/StackEvents.h"
#include "app/settings/StackSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "tests/support/TempSettings.h"

namespace {

// Guards queue, which is filled through the poster and emptied by the test thread.
std::mutex queueMutex;
std::deque<std::function<void()>> queue;

// Only stores the closure; it runs at the next Pump, on the thread that pumps. Accepts every
// closure, so it reports success each time.
bool QueuePost(std::function<void()> closure)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(std::move(closure));
    return true;
}

} // namespace

int CallStackTest::localPort_ = 0;
std::unique_ptr<TempFolder> CallStackTest::temp_;
std::string CallStackTest::folder_;

void RecordingSink::HandleIncomingCallPopup(const pjsua_call_info &i, const std::u16string &v)
{
    // Noted before forwarding, as in the methods below, so anything the handler raises through the
    // sink while it runs is listed after its cause.
    names.push_back("incoming");
    handler_.HandleIncomingCallPopup(i, v);
}
void RecordingSink::HandleAnswerRequest(int callId, int mode)
{
    // The mode becomes part of the name: mode 2 is noted as "answer2".
    names.push_back("answer" + std::to_string(mode));
    handler_.HandleAnswerRequest(callId, mode);
}
void RecordingSink::HandleHangupRequest(int callId)
{
    names.push_back("hangup");
    handler_.HandleHangupRequest(callId);
}
void RecordingSink::HandleTabRefresh(int callId)
{
    names.push_back("refresh");
    handler_.HandleTabRefresh(callId);
}
void RecordingSink::HandleAccountPrompt(int caret)
{
    names.push_back("prompt");
    handler_.HandleAccountPrompt(caret);
}
void RecordingSink::HandleRegistrationChange(int code)
{
    names.push_back("registration");
    handler_.HandleRegistrationChange(code);
}
void RecordingSink::HandleCallStateChange(const pjsua_call_info &i, const std::u16string &t)
{
    // The number is the pjsip_inv_state value: a confirmed call (5) gives "state5", a disconnected
    // one (6) "state6".
    names.push_back("state" + std::to_string(i.state));
    states.push_back(i);
    handler_.HandleCallStateChange(i, t);
}
void RecordingSink::HandleTransferStatus(const pjsua_call_info &i, const std::u16string &t)
{
    names.push_back("transfer");
    handler_.HandleTransferStatus(i, t);
}
void RecordingSink::HandleMediaStateChange(const pjsua_call_info &i)
{
    names.push_back("media" + std::to_string(i.media_status));
    handler_.HandleMediaStateChange(i);
}
void RecordingSink::HandlePlaySound(int kind, const std::u16string &file)
{
    names.push_back("sound" + std::to_string(kind));
    handler_.HandlePlaySound(kind, file);
}
void RecordingSink::HandleStopSound(int playerId)
{
    names.push_back("stop");
    handler_.HandleStopSound(playerId);
}
void RecordingSink::HandleRunCommand(const std::u16string &c, const std::u16string &a)
{
    names.push_back("command");
    handler_.HandleRunCommand(c, a);
}
void RecordingSink::HandleStatusText(const std::u16string &t)
{
    names.push_back("status");
    handler_.HandleStatusText(t);
}
void RecordingSink::HandleTrayBalloon(const std::u16string &a, const std::u16string &b, BalloonIcon i)
{
    names.push_back("balloon");
    handler_.HandleTrayBalloon(a, b, i);
}

bool RecordingSink::Saw(const std::string &name) const
{
    // Names must match whole: after "state5", Saw("state") is false.
    return IndexOf(name) != std::string::npos;
}

// Gives the first occurrence, so comparing two indexes tells which message came first, but not how
// often either came.
std::size_t RecordingSink::IndexOf(const std::string &name) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return std::string::npos;
}

// Asks the stack for the state during the call itself, as it may have moved on by the time a test
// looks. A call the stack no longer knows is noted as PJSIP_INV_STATE_NULL. The handle is the new
// count, so the first window gets 1 and no handle is 0.
int RecordingPopups::Open(int callId, const IncomingCallCaption &caption, bool)
{
    pjsua_call_info info;
    const pjsip_inv_state state =
        pjsua_call_get_info(callId, &info) == PJ_SUCCESS ? info.state : PJSIP_INV_STATE_NULL;
    opened.push_back({callId, caption, state});
    return static_cast<int>(opened.size());
}

CallTab *RecordingCallWindow::OpenCallTab(const std::u16string &address, const std::u16string &, bool,
                                          const pjsua_call_info *info, bool, bool onlyExisting)
{
    AddressParts parts;
    SplitSipAddress(address, parts);
    const std::u16string number = parts.user.empty() ? parts.host : parts.user + u"@" + parts.host;
    auto it = tabs.find(number);
    if (it == tabs.end()) {
        if (onlyExisting)
            return nullptr;
        auto tab = std::make_unique<CallTab>();
        tab->number = number;
        tab->name = parts.displayName.empty() ? number : parts.displayName;
        it = tabs.emplace(number, std::move(tab)).first;
    }
    // An ended call must not attach itself again to a tab that DetachEndedCall has already set to
    // -1.
    if (info != nullptr && info->state != PJSIP_INV_STATE_DISCONNECTED)
        it->second->callId = info->id;
    return it->second.get();
}

void RecordingCallWindow::AppendLogLine(CallTab &, const std::u16string &text, LogLineKind, bool)
{
    logLines.push_back(text);
}

// The tab itself stays, so a later call to the same peer finds it again.
void RecordingCallWindow::DetachEndedCall(const pjsua_call_info &info)
{
    for (auto &[number, tab] : tabs)
        if (tab->callId == info.id)
            tab->callId = -1;
}

// Keeps one entry per SIP call id: a repeated id changes only the type and leaves the first
// number, duration and info alone.
void RecordingHistory::RecordCall(const std::u16string &number, const std::u16string &, int type,
                                  const std::u16string &sipCallId)
{
    for (Entry &entry : entries) {
        if (entry.sipCallId == sipCallId) {
            entry.type = type;  // a missed call that is answered after all
            return;
        }
    }
    entries.push_back({number, type, sipCallId, -1, {}});
}

// An id that was not recorded changes nothing and adds no entry.
void RecordingHistory::UpdateEntryDuration(const std::u16string &sipCallId, int seconds)
{
    for (Entry &entry : entries)
        if (entry.sipCallId == sipCallId)
            entry.seconds = seconds;
}

void RecordingHistory::UpdateEntryInfo(const std::u16string &sipCallId, const std::u16string &text)
{
    for (Entry &entry : entries)
        if (entry.sipCallId == sipCallId)
            entry.info = text;
}

void CallStackTest::SetUpTestSuite()
{
    temp_ = std::make_unique<TempFolder>();
    folder_ = temp_->path();
    // No sound device: the bridge runs on the stack's null device.
    const std::string noDevices = folder_ + "/no-sound-devices.conf";
    std::ofstream(noDevices).close();
    // Has to be set before pjsua_init, which brings up the audio devices.
    setenv("ALSA_CONFIG_PATH", noDevices.c_str(), 1);

    ASSERT_EQ(pjsua_create(), PJ_SUCCESS);
    pjsua_config config;
    pjsua_config_default(&config);
    // The callbacks must be in config before pjsua_init, which takes its own copy.
    config.cb.on_call_state = &OnSipCallState;
    config.cb.on_incoming_call = &OnSipIncomingCall;
    config.cb.on_call_tsx_state = &OnSipCallTsxState;
    config.cb.on_call_media_state = &OnSipCallMediaState;
    config.cb.on_call_transfer_request2 = &OnSipTransferRequest;
    config.cb.on_call_transfer_status = &OnSipTransferStatus;
    config.cb.on_call_replace_request2 = &OnSipReplaceRequest;
    config.cb.on_call_replaced = &OnSipCallReplaced;
    config.cb.on_nat_detect = &OnSipNatDetect;
    ConfigureSoundDeviceWatch(config);
    pjsua_logging_config logging;
    pjsua_logging_config_default(&logging);
    logging.console_level = std::getenv("PARLEVOX_TEST_LOG") ? 5 : 2;
    logging.level = logging.console_level;
    pjsua_media_config media;
    pjsua_media_config_default(&media);
    media.clock_rate = 44100;
    // Mono: with a stereo bridge the media library's resampling of a mono
    // 8 kHz call port reads past its receive buffer (seen under valgrind).
    media.channel_count = 1;
    media.no_vad = PJ_TRUE;
    media.ec_tail_len = 0;
    // The program's event handling: one worker that waits for the events.
    ConfigureStackThreads(config, media);
    ASSERT_EQ(pjsua_init(&config, &logging, &media), PJ_SUCCESS);
    ASSERT_TRUE(StartStackWorker());

    pjsua_transport_config transport;
    pjsua_transport_config_default(&transport);
    // Port 0 lets the system pick a free one; the number actually bound is read back into
    // localPort_ below.
    transport.port = 0;
    transport.bound_addr = pj_str(const_cast<char *>("127.0.0.1"));
    transport.public_addr = pj_str(const_cast<char *>("127.0.0.1"));
    pjsua_transport_id transportId = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &transport, &transportId), PJ_SUCCESS);
    pjsua_transport_info info;
    ASSERT_EQ(pjsua_transport_get_info(transportId, &info), PJ_SUCCESS);
    localPort_ = info.local_name.port;
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);

    pjsua_acc_id account = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_acc_add_local(transportId, PJ_TRUE, &account), PJ_SUCCESS);
    localAccountId = account;
    registeredAccountId = -1;
    SetMainWindowPoster(&QueuePost);
}

// The poster goes first, so that no new closures are queued while the worker and the stack stop.
// What is left in the queue is dropped without being run.
void CallStackTest::TearDownTestSuite()
{
    SetMainWindowPoster(nullptr);
    StopStackWorker();
    pjsua_destroy();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.clear();
    }
    temp_.reset();
}

void CallStackTest::SetUp()
{
    settings_ = std::make_unique<AppSettings>(PortableEnvironment(folder_));
    appSettings = settings_.get();
    appSettings->accountId = 0;
    appSettings->localDTMF = 1;
    // Comes after the assignments above, since the published settings are derived from them.
    PublishStackSettings(StackSettingsFrom(*appSettings));

    CallViews views;
    views.popups = &popups_;
    views.callWindow = &callWindow_;
    views.history = &history_;
    handler_ = std::make_unique<CallEventHandler>(stack_, views);
    sink_ = std::make_unique<RecordingSink>(*handler_);
    // The sink is registered as a raw pointer, so TearDown has to take it back before sink_ is
    // destroyed.
    SetCallEventSink(sink_.get());
}

void CallStackTest::TearDown()
{
    // Must come first: the events of the ending calls still need the sink, the handler and the
    // settings.
    EndAllCalls();
    SetCallEventSink(nullptr);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.clear();
    }
    PublishStackSettings(StackSettings());
    appSettings = nullptr;
    // Checked last, after the calls have ended and leftover closures are gone; a count above 0
    // means a call's context was not released.
    EXPECT_EQ(LiveCallContexts(), 0);
}

// Goes on until the queue is empty, so closures posted by a running closure are run too.
void CallStackTest::Pump()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (queue.empty())
                return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        // Runs with the mutex released: a closure that posts another one would otherwise deadlock
        // in QueuePost.
        next();
    }
}

bool CallStackTest::PumpUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Pump();
        // Tested before the clock, so even a timeout of 0 pumps and checks once.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CallStackTest::PumpFor(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

pjsua_call_id CallStackTest::Call(int port, const char *user)
{
    const std::string uri = std::string("sip:") + user + "@127.0.0.1:" + std::to_string(port);
    pj_str_t target = pj_str(const_cast<char *>(uri.c_str()));
    // As the program does before a call: the devices open, or the null device.
    SelectSoundDevices(stack_, stack_.playbackDeviceId);
    pjsua_call_id id = PJSUA_INVALID_ID;
    if (pjsua_call_make_call(localAccountId.load(), &target, nullptr, nullptr, nullptr, &id) != PJ_SUCCESS)
        return -1;
    return id;
}

pjsua_call_info CallStackTest::Info(pjsua_call_id callId)
{
    pjsua_call_info info;
    std::memset(&info, 0, sizeof info);
    // On failure look at the state, not the id: the zeroed id 0 is also that of a real call.
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        info.state = PJSIP_INV_STATE_NULL;
    return info;
}

void CallStackTest::EndAllCalls()
{
    // Only starts the hangups; the calls end once the peers have answered or the stack gives up,
    // hence the wait of up to 10 seconds.
    pjsua_call_hangup_all();
    PumpUntil([] { return pjsua_call_get_count() == 0; }, 10000);
    // Runs closures posted between the last pump and the moment the count reached 0.
    Pump();
}
