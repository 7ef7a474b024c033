#include "app/windows/RinginDlg.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/calls/CallEventHandler.h"
#include "app/calls/CallWindowModel.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/controls/AccessibleObject.h"
#include "app/windows/Localize.h"
#include "app/windows/ToolkitCalls.h"

namespace {

WorkArea AreaOf(const wxRect &r)
{
    return {r.GetLeft(), r.GetTop(), r.GetWidth(), r.GetHeight()};
}

} // namespace

KeptWindows<RinginDlg> RinginDlg::windows_;

RinginDlg::RinginDlg(wxWindow *owner, CallEventHandler &calls)
    : CBaseDialog<wxDialog>(DLG_INCOMING_CALL, owner), calls_(calls)
{
    CreateFromTemplate();
}

RinginDlg::~RinginDlg()
{
    windows_.Remove(this);
}

bool RinginDlg::OnInitDialog()
{
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    name_ = new wxStaticText(this, IDC_CALLER_NAME, wxString(), at(5, 14), size(170, 16),
                             wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    number_ = new wxTextCtrl(this, IDC_CALLER_NUMBER, wxString(), at(5, 36), size(170, 14),
                             wxTE_READONLY | wxTE_CENTRE | wxBORDER_SIMPLE);
    new wxButton(this, IDC_ANSWER, wxS("Answer"), at(5, 64), size(82, 14));
    new wxButton(this, IDC_DECLINE, wxS("Decline"), at(93, 64), size(82, 14));
    auto *hint = new wxStaticText(this, IDC_IGNORE_HINT, wxS("close window to ignore call"), at(5, 83),
                                  size(170, 10), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    CBaseDialog<wxDialog>::OnInitDialog();
    LocalizeWindow(this);
    LocalizeChildren(this);

    wxFont hintFont = GetFont();
    hintFont.SetPixelSize(wxSize(0, 12));
    hint->SetFont(hintFont);
    hint->Disable();
    wxFont callerFont = GetFont();
    callerFont.SetPixelSize(wxSize(0, 24));
    callerFont.SetWeight(wxFONTWEIGHT_BOLD);
    name_->SetFont(callerFont);
    numberColour_ = number_->GetForegroundColour();
    accessible::SetName(number_, LocalText(u"Number"));

    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdAnswer(false); }, IDC_ANSWER);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdDecline(); }, IDC_DECLINE);
    Bind(wxEVT_BUTTON, [](wxCommandEvent &) {}, wxID_OK);  // Enter does not answer
    CloseOnEscape();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { ClosePopup(); });
    // A ringing call shows whatever state the main window is in: on Wayland,
    // where a minimised main window cannot be brought back by the program,
    // the window does not go with it.
    ShowApartFromParent(this);
    base_dialog::StayInWindowSwitching(this);
    return true;
}

void RinginDlg::ShowFor(int callId, const IncomingCallCaption &caption, const wxPoint *cascadeFrom)
{
    callId_ = callId;
    // The caller's texts come from the network: shown as they are.
    name_->SetLabelText(WxFromText(PlainLineText(caption.name)));
    number_->ChangeValue(WxFromText(PlainLineText(caption.detail)));
    // A number that repeats the name is greyed; the field stays able to
    // take the focus, which must not start on Answer.
    number_->SetForegroundColour(caption.detailEnabled ? numberColour_
                                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));

    Place(cascadeFrom);
    // The main window comes up before the window shows: a minimised one is
    // restored (and with it, by some window managers, the windows of other
    // ringing calls, which went with it), a shown one is raised.
    if (mainWindow != nullptr && mainWindow->IsShown()) {
        if (mainWindow->IsIconized())
            mainWindow->Iconize(false);
        else
            mainWindow->Raise();
    }
    Show();
    Raise();
    RequestUserAttention();
    // Not on Answer: a stray Space must not take the call.
    number_->SetFocus();
}

void RinginDlg::Empty()
{
    callId_ = -1;
    handle_ = 0;
    name_->SetLabelText(wxString());
    number_->ChangeValue(wxString());
}

void RinginDlg::Place(const wxPoint *cascadeFrom)
{
    IncomingPlacementFacts facts;
    const wxSize outer = GetSize();
    facts.width = outer.GetWidth();
    facts.height = outer.GetHeight();
    facts.random = appSettings->randomAnswerBox != 0;
    if (facts.random) {
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
            facts.monitors.push_back(AreaOf(wxDisplay(i).GetClientArea()));
        static std::minstd_rand random(std::random_device {}());
        std::uniform_int_distribution<int> number(0, 32767);
        facts.monitorPick = static_cast<unsigned>(number(random));
        facts.r1 = number(random);
        facts.r2 = number(random);
    }
    if (cascadeFrom != nullptr) {
        facts.cascade = true;
        facts.lastX = cascadeFrom->x;
        facts.lastY = cascadeFrom->y;
    }
    facts.primary = AreaOf(wxDisplay(0u).GetClientArea());
    const WindowPoint p = PlaceIncomingWindow(facts);
    KeepPlace(WindowBox {p.x, p.y, outer.GetWidth(), outer.GetHeight()});
}

void RinginDlg::CmdAnswer(bool video)
{
    // The window stays until the call is confirmed; the call handling closes it.
    calls_.HandleAnswerRequest(callId_, video ? 1 : 0);
}

void RinginDlg::CmdDecline()
{
    calls_.DeclineRingingCall(callId_);
    ClosePopup();
}

void RinginDlg::ClosePopup()
{
    // The bookkeeping depends on finding the call; the window closes anyway.
    calls_.CloseRingingPopup(callId_);
    Withdraw();
}

void RinginDlg::Withdraw()
{
    const std::vector<RinginDlg *> &open = windows_.OpenWindows();
    if (std::find(open.begin(), open.end(), this) == open.end())
        return;
    // The newest window of the calls still ringing takes the keyboard when
    // this one had it, asked for while this one still shows: the window
    // manager would give it to the window it last activated.
    if (IsActive()) {
        const auto newest =
            std::find_if(open.rbegin(), open.rend(), [this](const RinginDlg *w) { return w != this; });
        if (newest != open.rend())
            base_dialog::GiveFocusBack(*newest);
    }
    windows_.GiveBack(this);
    // They stay above the others.
    RaiseOpenWindows();
}

int IncomingCallPopups::Open(int callId, const IncomingCallCaption &caption, bool)
{
    const std::vector<RinginDlg *> &open = RinginDlg::windows_.OpenWindows();
    wxPoint last;
    const bool cascade = !open.empty();
    if (cascade)
        last = base_dialog::OuterPosition(open.back()).value_or(open.back()->GetPosition());
    RinginDlg *window = RinginDlg::windows_.Take([this] { return new RinginDlg(owner_, calls_); });
    window->handle_ = nextHandle_++;
    window->ShowFor(callId, caption, cascade ? &last : nullptr);
    return window->handle_;
}

void IncomingCallPopups::Close(int handle)
{
    const std::vector<RinginDlg *> &open = RinginDlg::windows_.OpenWindows();
    const auto it = std::find_if(open.begin(), open.end(), [handle](const RinginDlg *w) { return w->handle_ == handle; });
    if (it != open.end())
        (*it)->Withdraw();
}

void RinginDlg::RaiseOpenWindows()
{
    for (RinginDlg *window : windows_.OpenWindows())
        RaiseWithoutFocus(window);
}

void IncomingCallPopups::RaiseAll()
{
    RinginDlg::RaiseOpenWindows();
}

void IncomingCallPopups::DestroyAll()
{
    RinginDlg::windows_.DestroyAll();
}
