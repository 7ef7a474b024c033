#include "app/CvendrolaApp.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "app/MainWindowMessages.h"
#include "app/calls/StartDecision.h"
#include "app/WxText.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"
#include "app/stack/ProductInfo.h"
#include "app/stack/StackLog.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"
#include "platform/ProgramEnvironment.h"
#include "platform/ToolkitEnvironment.h"
#include "platform/Utf.h"

bool CvendrolaApp::endedWithoutWindow = false;

namespace {

// A second start whose running instance does not answer says so within this
// long of its start, its message box on the screen included.
constexpr std::chrono::milliseconds kUnansweredToldWithin {30000};
// Kept for showing that box, also on a busy machine.
constexpr std::chrono::milliseconds kShowingTheBox {10000};

// A failed check of the window library is reported on standard error and the
// program goes on, as it does for its other messages.
void ReportAssertion(const wxString &file, int line, const wxString &function, const wxString &condition,
                     const wxString &message)
{
    std::fprintf(stderr, "%s(%d): check \"%s\" failed in %s: %s\n", static_cast<const char *>(file.utf8_str()),
                 line, static_cast<const char *>(condition.utf8_str()),
                 static_cast<const char *>(function.utf8_str()), static_cast<const char *>(message.utf8_str()));
}

void ShowMessageBox(const wxString &text)
{
    wxMessageBox(text, wxTheApp->GetAppName(), wxOK | wxICON_ERROR,
                 mainWindow != nullptr && !mainWindow->IsBeingDestroyed() ? mainWindow : nullptr);
}

// The program's reporter: a message box. Once the program's events run, it
// opens just after what reported (often a press, which a screen reader's
// call may still wait on), unless the program is ending by then; during the
// start, before they run, at once.
void ShowStatusMessage(const std::u16string &text)
{
    if (wxThread::IsMain() && wxEventLoopBase::GetActive() == nullptr) {
        ShowMessageBox(WxFromText(text));
        return;
    }
    wxTheApp->CallAfter([text] {
        if (mainWindow != nullptr && !mainWindow->IsBeingDestroyed())
            ShowMessageBox(WxFromText(text));
    });
}

// The reporter of a second start's request. That start waits for the
// answer, and so does every later one, so nothing reached from there may wait
// for a person: a failure is shown in the status bar and logged instead.
void ShowSecondStartFailure(const std::u16string &text)
{
    LogLine(1, "%s", platform::Utf8FromUtf16(text).c_str());
    if (mainWindow != nullptr && !mainWindow->IsBeingDestroyed())
        mainWindow->SetStatusText(text);
}

// The end of the session (or a plain kill request) closes the program as
// Exit does; it runs on the GUI thread.
void OnTerminate(int)
{
    if (mainWindow != nullptr)
        mainWindow->DestroyMainWindow();
}

InstanceCommand CommandOf(platform::InstanceRequest request)
{
    switch (request) {
    case platform::InstanceRequest::Close:
        return InstanceCommand::Close;
    case platform::InstanceRequest::Show:
        return InstanceCommand::Show;
    case platform::InstanceRequest::CopyData:
        break;
    }
    return InstanceCommand::CopyData;
}

// A start from the desktop (its menu, an icon, a link) shows nothing on a
// terminal: what went wrong with its hand-over shows in a message box as
// well, as a sentence, and the start ends when the box is closed. The box
// stays above every other window: those of the running instance may be kept
// above the others (Always on Top), and would hide a box that is not.
void ShowHandOverFailure(const std::string &message)
{
    std::setlocale(LC_ALL, "");
    LocateLanguagePack();
    std::u16string text = platform::Utf16FromUtf8Lenient(message);
    if (!text.empty() && text[0] >= u'a' && text[0] <= u'z')
        text[0] = static_cast<char16_t>(text[0] - u'a' + u'A');
    text += u'.';
    wxMessageBox(WxFromText(LookUpTranslation(text)), WxFromText(kProductNameText),
                 wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
}

} // namespace

bool CvendrolaApp::OnInit()
{
    // The toolkit has read its settings: what we start gets the user's.
    platform::RestoreUserEnvironment();
    // No window of ours handles idle or update-UI events: wx then need not
    // send both to every window each time a timer has woken the program.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    // wx's own messages go to standard error, never into a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(ReportAssertion);
    wxImage::AddHandler(new wxPNGHandler);

    std::vector<std::string> arguments;
    std::vector<const char *> pointers;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i].utf8_string());
    for (const std::string &a : arguments)
        pointers.push_back(a.c_str());
    commandLine = JoinCommandLine(argc, pointers.data());

    switch (HandOverToRunningInstance()) {
    case HandOver::Done:
        endedWithoutWindow = true;
        return false;
    case HandOver::Failed:
        return false;  // said why; ends with a failure status
    case HandOver::NoInstance:
        break;
    }
    if (commandLine == u"/exit") {
        endedWithoutWindow = true;
        return false;
    }

    SetPjStatusReporter(ShowStatusMessage);
    new CmainDlg();
    if (mainWindow == nullptr || !mainWindow->GetHandle())
        return false;
    SetTopWindow(mainWindow);
    PublishMainWindow();
    SetSignalHandler(SIGTERM, OnTerminate);

    mainWindow->NotifyMainTabChanged();
    if (appSettings->accountId == 0) {
        appSettings->accountId = 1;
        appSettings->WriteSettings();
        PublishStackSettings(StackSettingsFrom(*appSettings));
    }
    if (mainWindow->hideAfterStart)
        mainWindow->Hide();
    mainWindow->StartSipStackWithRetry();
    if (mainWindow == nullptr || mainWindow->IsBeingDestroyed()) {
        endedWithoutWindow = true;
        return false;
    }
    return true;
}

CvendrolaApp::HandOver CvendrolaApp::HandOverToRunningInstance()
{
    const StartDecision decision = DecideStart(commandLine, appSettings->silent != 0);
    std::vector<platform::InstanceMessage> messages;
    bool textTooLong = false;
    if (decision.sendClose)
        messages.push_back({platform::InstanceRequest::Close, 0, {}});
    if (decision.bringToFront)
        messages.push_back({platform::InstanceRequest::Show, 0, {}});
    if (decision.handOverText) {
        const auto *units = reinterpret_cast<const std::uint8_t *>(commandLine.c_str());
        std::vector<std::uint8_t> data(units, units + (commandLine.size() + 1) * sizeof(char16_t));
        textTooLong = data.size() > platform::InstanceEndpoint::kMaxDataSize;
        if (!textTooLong)
            messages.push_back({platform::InstanceRequest::CopyData, 1, std::move(data)});
    }
    const platform::HandOverResult result = platform::HandOverToInstance(
        kInstanceName, messages,
        std::max(kUnansweredToldWithin - kShowingTheBox - platform::TimeSinceProcessStart(),
                 std::chrono::milliseconds(1)));
    switch (result.outcome) {
    case platform::HandOverOutcome::NoInstance:
        return HandOver::NoInstance;
    case platform::HandOverOutcome::HandedOver:
        break;
    case platform::HandOverOutcome::NotRead:
    case platform::HandOverOutcome::ReadNotAnswered: {
        const std::string message = UnansweredHandOverMessage(result, messages, commandLine);
        std::fprintf(stderr, "parlevox: %s\n", message.c_str());
        if (appSettings->silent == 0)
            ShowHandOverFailure(message);
        return HandOver::Failed;
    }
    }
    if (textTooLong)
        std::fprintf(stderr, "parlevox: the command line is too long to hand over to the running instance\n");
    return HandOver::Done;
}

void CvendrolaApp::PublishMainWindow()
{
    const bool published = instanceEndpoint_.Publish(
        kInstanceName, [](platform::InstanceRequest request, std::uint64_t dataKind,
                          const std::vector<std::uint8_t> &data) -> std::optional<std::int64_t> {
            std::optional<std::int64_t> result;
            SendToMainWindow([&] {
                if (mainWindow != nullptr && !mainWindow->IsBeingDestroyed())
                    result = mainWindow->HandleInstanceRequest(CommandOf(request), dataKind, data,
                                                               ShowSecondStartFailure);
            });
            return result;
        });
    if (!published)
        std::fprintf(stderr, "parlevox: a second start cannot reach this instance\n");
}

void CvendrolaApp::StopInstanceChannel()
{
    instanceEndpoint_.Stop();
}
