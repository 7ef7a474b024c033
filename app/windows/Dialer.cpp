/*
 * Builds the dial page and runs it: number box, keypad, call buttons, level sliders and mute
 * buttons. Clicks and typed keys meet in the same key handling, which sends tones and edits the
 * number box; from there a number is checked, remembered and passed to the call window. Which call
 * buttons are shown follows from the number of active calls and is worked out in one place, to be
 * run again after each change the toolkit does not report. Sliders and mute buttons share one
 * routine that applies the levels and stores them. Much of this does nothing until the SIP stack
 * is running.
 */
#include "app/windows/Dialer.h"

#include <cstdlib>

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/calls/CallOperations.h"
#include "app/calls/DialRequests.h"
#include "app/calls/DialpadModel.h"
#include "app/calls/DtmfTones.h"
#include "app/controls/CButtonDialer.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/stack/SoundLevels.h"
#include "app/stack/AddressHelpers.h"
#include "app/stack/ProductInfo.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"
#include "app/controls/AccessibleObject.h"
#include "app/WxText.h"
#include "app/windows/Localize.h"
#include "app/windows/ResourceImages.h"
#include "platform/Utf.h"

namespace {

// Rows of keys, in dialog units: 39 x 18 each, 43 across and 21 down.
constexpr int kKeyLeft = 26;
constexpr int kKeyTop = 4;
constexpr int kKeyWidth = 39;
constexpr int kKeyHeight = 18;
// The steps are larger than the keys, leaving gaps of 4 units across and 3 down.
constexpr int kKeyStepX = 43;
constexpr int kKeyStepY = 21;

} // namespace

Dialer::Dialer(CmainDlg *parent) : CBaseDialog<wxPanel>(DLG_DIALPAD, parent), mainDialog_(parent)
{
    CreateFromTemplate();
}

void Dialer::CreateControls()
{
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

    // The keys: 1-9 in rows of three, then *, 0, # and <, +, C.
    const DialpadKey *grid[5][3] = {
        {FindDialpadKey(u'1'), FindDialpadKey(u'2'), FindDialpadKey(u'3')},
        {FindDialpadKey(u'4'), FindDialpadKey(u'5'), FindDialpadKey(u'6')},
        {FindDialpadKey(u'7'), FindDialpadKey(u'8'), FindDialpadKey(u'9')},
        {FindDialpadKey(u'*'), FindDialpadKey(u'0'), FindDialpadKey(u'#')},
        {FindDialpadKey(u'<'), FindDialpadKey(u'+'), FindDialpadKey(u'C')},
    };
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column) {
            // Each character in the grid must have an entry in the dialpad table, since the key
            // found is used directly.
            const DialpadKey *key = grid[row][column];
            // The key in row 2, column 1, which is 8, lands at (26 + 43, 4 + 2 * 21) = (69, 46) in
            // dialog units.
            auto *button = new CButtonDialer(this, key->id, wxString(wxUniChar(key->text)),
                                             at(kKeyLeft + column * kKeyStepX, kKeyTop + row * kKeyStepY),
                                             size(kKeyWidth, kKeyHeight));
            button->Bind(wxEVT_BUTTON, [this, id = key->id](wxCommandEvent &) { CmdKey(id); });
            keypadButtons.push_back(button);
        }
    accessible::SetName(FindWindow(1035), LocalText(u"Backspace"));
    accessible::SetName(FindWindow(1028), LocalText(u"Clear"));

    // Only the width comes from dialog units; the height of -1 leaves that to the toolkit.
    number_ = new wxComboBox(this, CTL_NUMBER, wxString(), at(21, 115), wxSize(size(135, 14).x, -1), 0, nullptr,
                             wxCB_DROPDOWN);
    accessible::SetName(number_, LocalText(u"Number"));
    number_->Bind(wxEVT_TEXT, [this](wxCommandEvent &) { RefreshCallButtons(0, -1); });
    // The 1 says that a number is there without looking at the box, since one has just been picked
    // from the list.
    number_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent &) { RefreshCallButtons(1, -1); });

    const int buttonsY = 138;
    call_ = new wxButton(this, CTL_DIAL, u8"Call", at(26, buttonsY), size(125, 18));
    call_->Disable();
    call_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CallEnteredNumber(); });
    // Call spans 26 to 151 in the same row where Hold spans 21 to 44, End Call 48 to 130 and
    // Transfer 133 to 156. They overlap, so either Call or the other three are shown, and
    // RefreshCallButtons makes the switch.
    endCall_ = new wxButton(this, CTL_END_CALL, u8"End Call", at(48, buttonsY), size(82, 18));
    endCall_->Hide();
    endCall_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdEndCall(); });
    hold_ = new wxBitmapToggleButton(this, CTL_HOLD, BitmapFromResource(ICON_HOLD, 16), at(21, buttonsY),
                                     size(23, 18));
    hold_->SetLabel(u8"Hold");
    hold_->Hide();
    // Being shown and being enabled are separate: RefreshCallButtons shows Hold and Transfer,
    // while SetHoldState and EnableTransfer decide whether they can be pressed.
    hold_->Disable();
    hold_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent &) { CmdHold(); });
    transfer_ = new wxBitmapButton(this, CTL_TRANSFER, BitmapFromResource(ICON_TRANSFER, 16), at(133, buttonsY),
                                   size(23, 18));
    transfer_->SetLabel(u8"Call Transfer");
    transfer_->Hide();
    transfer_->Disable();
    transfer_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdCallTransfer(); });

    // Level sliders: the top is 200, the bottom 0, 100 unity.
    auto slider = [&](int id, int x, const char16_t *name) {
        // The 100 is only a start value; OnInitDialog puts the stored level in its place.
        auto *s = new wxSlider(this, id, 100, 0, kSliderMax, at(x, 14), size(20, 60),
                               wxSL_VERTICAL | wxSL_INVERSE | wxSL_BOTH);
        accessible::SetName(s, LocalText(name));
        // The slider passes itself along, so that OnVScroll can tell a moved slider from a mute
        // button, which passes nullptr.
        s->Bind(wxEVT_SLIDER, [this, s](wxCommandEvent &) { OnVScroll(s); });
        new wxStaticText(this, wxID_ANY, "+", at(x + 8, 5));
        new wxStaticText(this, wxID_ANY, "-", at(x + 8, 75));
        return s;
    };
    microphoneLevel_ = slider(CTL_MIC_LEVEL, 5, u"Microphone Level");
    speakerLevel_ = slider(CTL_SPEAKER_LEVEL, 156, u"Speaker Level");
    // All four pictures are loaded once and kept, as the mute commands swap them at each press.
    speakerIcon = BitmapFromResource(ICON_SPEAKER, 16);
    speakerMutedIcon = BitmapFromResource(ICON_SPEAKER_MUTED, 16);
    microphoneIcon = BitmapFromResource(ICON_MICROPHONE, 16);
    microphoneMutedIcon = BitmapFromResource(ICON_MICROPHONE_MUTED, 16);
    muteMicrophone_ = new wxBitmapToggleButton(this, CTL_MUTE_MIC, microphoneIcon, at(4, 89), size(18, 16));
    muteMicrophone_->SetLabel(u8"Mute Microphone");
    muteMicrophone_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent &) { CmdMuteMicrophone(); });
    muteSpeaker_ = new wxBitmapToggleButton(this, CTL_MUTE_SPEAKER, speakerIcon, at(155, 89), size(18, 16));
    muteSpeaker_->SetLabel(u8"Mute Speaker");
    muteSpeaker_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent &) { CmdMuteSpeaker(); });

    // The logo: a left click opens the web site, a right click the main menu.
    // Without a web site it is a plain picture, as the menu's "Visit Website"
    // is greyed then: a greyed button would take no clicks, the right one
    // that opens the menu among them.
    const wxBitmap logo = BitmapFromResource(ICON_LOGO);
    if (CmainDlg::HasWebsite()) {
        auto *button = new wxBitmapButton(this, wxID_ANY, logo, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        button->SetCursor(wxCursor(wxCURSOR_HAND));
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { mainDialog_->CmdVisitWebsite(); });
        logo_ = button;
    } else {
        logo_ = new wxStaticBitmap(this, wxID_ANY, logo);
    }
    logo_->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent &event) {
        // With Shift, Ctrl, Alt or another mouse button held, the right click goes to the web site
        // command instead of the menu.
        if (event.ShiftDown() || event.ControlDown() || event.AltDown() || event.LeftIsDown() || event.MiddleIsDown())
            mainDialog_->CmdVisitWebsite();
        else
            mainDialog_->ShowMainMenu();
    });
}

// The controls come first, then their translation, then everything that depends on translated
// labels or on final sizes. The levels are put on the sliders last.
bool Dialer::OnInitDialog()
{
    CBaseDialog<wxPanel>::OnInitDialog();
    CreateControls();
    LocalizeWindow(this);
    LocalizeChildren(this);
    // The accessible names of the picture buttons follow their translated labels.
    for (wxWindow *w : {static_cast<wxWindow *>(hold_), static_cast<wxWindow *>(transfer_),
                        static_cast<wxWindow *>(muteMicrophone_), static_cast<wxWindow *>(muteSpeaker_)})
        accessible::SetName(w, LocalText(TextFromWx(w->GetLabel()).c_str()));
    accessible::SetName(logo_, CmainDlg::HasWebsite() ? LocalText(u"Visit Website") : WxFromText(kProductNameText));
    LoadDialedNumbers();

    numberFont = wxFont(wxFontInfo(wxSize(0, 22)).FaceName("Franklin Gothic Medium"));
    // The generic sans serif family stands in when the named face gives no usable font.
    if (!numberFont.IsOk())
        numberFont = wxFont(wxFontInfo(wxSize(0, 22)).Family(wxFONTFAMILY_SWISS));
    number_->SetFont(numberFont);
    for (CButtonDialer *key : keypadButtons)
        key->SetFont(numberFont);

    // Centred below the Call button: on a page 360 pixels wide, a logo 120 wide starts at (360 -
    // 120) / 2 = 120.
    const wxSize logoSize = logo_->GetBestSize();
    logo_->SetSize((GetSize().GetWidth() - logoSize.GetWidth()) / 2, call_->GetRect().GetBottom() + 15,
                   logoSize.GetWidth(), logoSize.GetHeight());

    speakerMuted = microphoneMuted = 0;
    // This only places the sliders; sending a level to the sound devices is left to OnVScroll.
    speakerLevel_->SetValue(appSettings->volumeOutput);
    microphoneLevel_->SetValue(appSettings->volumeInput);
    return true;
}

// Asked for anew at each use and never kept, because the window may come and go. Callers get
// nullptr when it does not exist, so one test is enough for them.
CallWindowView *Dialer::CallWindow() const
{
    CallWindowView *view = mainDialog_->callHandler.Views().callWindow;
    return view != nullptr && view->Exists() ? view : nullptr;
}

void Dialer::LoadDialedNumbers()
{
    // The leading colons pick the free function. Without them the name would find this method,
    // which takes no arguments.
    dialed_ = ::LoadDialedNumbers(appSettings->iniFilePath);
    number_->Clear();
    for (const std::u16string &n : dialed_)
        number_->Append(WxFromText(n));
}

void Dialer::SaveDialedNumbers()
{
    ::SaveDialedNumbers(appSettings->iniFilePath, dialed_);
}

// The number is checked before anything is changed: a bad address is reported and leaves the box
// and the remembered numbers as they were. A good one is remembered, then the list is rebuilt and
// saved, and only then is the call made.
void Dialer::CallEnteredNumber(PjStatusReporter report)
{
    const std::u16string text = TextFromWx(number_->GetValue());
    if (text.empty())
        return;
    const std::u16string trimmed = TrimWhiteSpace(text);
    // Text of nothing but spaces ends here, and so does any number while the stack is down;
    // neither is remembered.
    if (trimmed.empty() || !sipStackRunning)
        return;
    const std::u16string uri = DialStringToUri(trimmed);
    const pj_status_t status = VerifySipUri(uri);
    if (status != PJ_SUCCESS) {
        ReportPjStatus(status, report);
        return;
    }
    // What is remembered is the trimmed text as typed, not the address made from it, so the list
    // shows familiar numbers.
    RememberDialedNumber(dialed_, trimmed);
    number_->Clear();
    for (const std::u16string &n : dialed_)
        number_->Append(WxFromText(n));
    // Rebuilding emptied the box, so the first entry is selected to fill it again.
    number_->SetSelection(0);
    SaveDialedNumbers();
    if (CallWindowView *window = CallWindow()) {
        // The tab has to be opened first, as CallCurrentTab acts on whichever tab is current.
        window->OpenCallTab(uri, std::u16string(), true, nullptr, true, false);
        window->CallCurrentTab(false, report);
    }
    RefreshCallButtons(0, -1);
}

void Dialer::CallTypedNumber(const std::u16string &number, PjStatusReporter report)
{
    SetNumberText(TrimWhiteSpace(number), -1);
    CallEnteredNumber(report);
}

void Dialer::SetNumberText(const std::u16string &number, int activeCalls)
{
    const std::u16string current = TextFromWx(number_->GetValue());
    if (current.empty() || number.compare(0, current.size(), current) != 0)
        number_->ChangeValue(WxFromText(number));
    // ChangeValue sends no text event, so the buttons have to be refreshed by hand.
    RefreshCallButtons(0, activeCalls);
}

// Empties the box without a text event, so whoever calls this must refresh the call buttons
// afterwards, as CmdClear and the Escape key do.
void Dialer::ClearNumberSelection()
{
    number_->SetSelection(wxNOT_FOUND);
    number_->ChangeValue(wxString());
}

// Brings the call buttons in line with the calls and the number box. A nonzero hasNumber counts as
// a number without reading the box, and activeCalls of -1 means count them here, which gives 0
// while the stack is down. With one active call, Hold, End Call and Transfer are shown; with none,
// Call is shown, and it can be pressed only if there is a number.
void Dialer::RefreshCallButtons(int hasNumber, int activeCalls)
{
    const bool numberPresent = hasNumber != 0 || !number_->GetValue().empty();
    if (activeCalls == -1)
        activeCalls = sipStackRunning ? CountActiveCalls() : 0;
    if (activeCalls > 0) {
        // Switched only when End Call is not yet shown. This method runs at each typed character,
        // and without the test the focus would jump to End Call each time a digit is typed during
        // a call.
        if (!endCall_->IsShown()) {
            call_->Hide();
            hold_->Show();
            transfer_->Show();
            endCall_->Show();
            endCall_->SetFocus();
        }
        call_->Enable();
        return;
    }
    if (endCall_->IsShown()) {
        hold_->Hide();
        transfer_->Hide();
        endCall_->Hide();
        call_->Show();
    }
    // Nothing has the keyboard when no window has it or when it was on a
    // call button that has just gone: it goes to the number box then, and
    // when it is on Call, which goes grey. Anywhere else it stays where the
    // user is typing.
    const wxWindow *focus = wxWindow::FindFocus();
    // A button hidden just above may still count as the focused window, so being visible is tested
    // too.
    const bool nothingFocused = focus == nullptr || !focus->IsShownOnScreen();
    // The focus moves before Call is greyed in the next step, so the keyboard is not left on a
    // button that can no longer take it.
    if (nothingFocused || (!numberPresent && focus == call_))
        number_->SetFocus();
    call_->Enable(numberPresent);
}

void Dialer::SetHoldState(bool enabled, bool checked)
{
    base_dialog::EnableControl(hold_, enabled);
    // Setting the value sends no toggle event, so this does not lead back into CmdHold.
    hold_->SetValue(checked);
}

void Dialer::EnableTransfer(bool enabled)
{
    base_dialog::EnableControl(transfer_, enabled);
}

int Dialer::SpeakerSliderPosition()
{
    return SliderPositionFromLevel(speakerLevel_->GetValue());
}

bool Dialer::EditFocused() const
{
    // The keyboard may be on a text field inside the combo box rather than on the box itself, so
    // the parents are searched up to this page.
    for (wxWindow *w = wxWindow::FindFocus(); w != nullptr && w != this; w = w->GetParent())
        if (w == number_)
            return true;
    return false;
}

// True only for a button or check box that lies within this page; one elsewhere in the window does
// not count.
bool Dialer::ButtonFocused() const
{
    wxWindow *focus = wxWindow::FindFocus();
    if (focus == nullptr || (!focus->IsKindOf(wxCLASSINFO(wxAnyButton)) && !focus->IsKindOf(wxCLASSINFO(wxCheckBox))))
        return false;
    for (wxWindow *w = focus; w != nullptr; w = w->GetParent())
        if (w == this)
            return true;
    return false;
}

// The tones go out before the text is added. The text goes to the end of the number wherever the
// cursor was.
void Dialer::TypeKey(const std::u16string &text, bool noDtmf)
{
    if (!noDtmf)
        SendDtmfDigits(text);
    number_->SetInsertionPointEnd();
    number_->WriteText(WxFromText(text));
}

// Two keys are commands, < for backspace and C for clear, and the rest type their own character. A
// key without a tone of its own is typed silently, and an id that is not in the table does
// nothing.
void Dialer::CmdKey(int id)
{
    for (const DialpadKey &key : DialpadKeys()) {
        if (key.id != id)
            continue;
        if (key.text == u'<')
            CmdBackspace();
        else if (key.text == u'C')
            CmdClear();
        else
            TypeKey(std::u16string(1, key.text), !key.dtmf);
        return;
    }
}

// Takes off the last character, not the one before the cursor: 1234 has length 4, so the range 3
// to 4 is removed and 123 stays. An empty box is left alone.
void Dialer::CmdBackspace()
{
    const long length = number_->GetLastPosition();
    if (length > 0)
        number_->Remove(length - 1, length);
}

void Dialer::CmdClear()
{
    ClearNumberSelection();
    RefreshCallButtons(0, -1);
}

// Tries the current tab's call first. Only when the digits went out in band does it stop there;
// with no call, or with another result, the tones are also played locally if the settings ask for
// it.
void Dialer::SendDtmfDigits(const std::u16string &digits)
{
    const std::string utf8 = platform::Utf8FromUtf16(digits);
    CallWindowView *window = CallWindow();
    const CallTab *tab = window != nullptr ? window->CurrentTab() : nullptr;
    if (sipStackRunning && tab != nullptr && tab->callId != -1 &&
        SendCallDtmf(tab->callId, utf8) == DtmfSendResult::SentInBand)
        return;
    if (sipStackRunning && appSettings->localDTMF != 0) {
        // The sound devices are chosen before the tones are started, so that these have a device
        // to play on.
        SelectSoundDevices(mainDialog_->stack, mainDialog_->stack.playbackDeviceId);
        PlayDtmfTones(-1, utf8);
    }
}

void Dialer::CmdDefaultAction()
{
    // What is shown decides: End Call is visible only while the last refresh found active calls.
    if (endCall_->IsShown())
        CmdEndCall();
    else
        CallEnteredNumber();
}

void Dialer::CmdEndCall()
{
    if (!sipStackRunning)
        return;
    CallWindowView *window = CallWindow();
    const CallTab *tab = window != nullptr ? window->CurrentTab() : nullptr;
    // A callId of -1 is a tab without a call. Then, or without any tab, all calls are ended, since
    // End Call may be showing because of a call that is not in the current tab.
    if (tab != nullptr && tab->callId != -1)
        HangUpCallAndConference(tab->callId);
    else
        HangUpAllCalls();
}

// The toolkit has already flipped the button when this runs, so turning the value round once more
// restores what it showed before the click. SetHoldState later gives it the real state.
void Dialer::CmdHold()
{
    // The box follows the call: the call window sets it when the hold is made.
    hold_->SetValue(!hold_->GetValue());
    if (CallWindowView *window = CallWindow())
        window->CmdHold();
}

void Dialer::CmdCallTransfer()
{
    if (CallWindowView *window = CallWindow())
        window->CmdCallTransfer();
}

// Takes the state from the button, so it serves both a click and OnVScroll, which releases the
// button itself and then calls this. The nullptr makes OnVScroll apply the levels again.
void Dialer::CmdMuteSpeaker()
{
    speakerMuted = muteSpeaker_->GetValue() ? 1 : 0;
    muteSpeaker_->SetBitmap(speakerMuted ? speakerMutedIcon : speakerIcon);
    OnVScroll(nullptr);
}

void Dialer::CmdMuteMicrophone()
{
    microphoneMuted = muteMicrophone_->GetValue() ? 1 : 0;
    muteMicrophone_->SetBitmap(microphoneMuted ? microphoneMutedIcon : microphoneIcon);
    OnVScroll(nullptr);
}

// Applies the levels of the slider that moved, or of both when source is nullptr, as after a mute
// button. Nothing is applied or stored while the stack is down.
void Dialer::OnVScroll(wxWindow *source)
{
    if (!sipStackRunning)
        return;
    if (source == nullptr || source == speakerLevel_) {
        // Moving a muted slider unmutes it. CmdMuteSpeaker comes back here with nullptr and
        // applies the level, so this pass has to end. The nullptr also keeps it from going round
        // again.
        if (source != nullptr && speakerMuted) {
            muteSpeaker_->SetValue(false);
            CmdMuteSpeaker();
            return;
        }
        int level = 0;
        if (!speakerMuted) {
            level = SnapLevel(speakerLevel_->GetValue());
            // The handle is moved only when snapping changed the value, so that it shows the level
            // really applied.
            if (level != speakerLevel_->GetValue())
                speakerLevel_->SetValue(level);
        }
        ApplySpeakerLevel(level, speakerMuted != 0);
        // Muting applies 0 but touches neither the slider nor the stored level. A speaker at 150
        // therefore still has 150 in the settings while silent, and unmuting reads it back from
        // the slider.
        if (!speakerMuted) {
            appSettings->volumeOutput = level;
            mainDialog_->RestartTimer(TIMER_SAVE_SETTINGS, 5000);
        }
    }
    // A move of the speaker slider ends here, so that it does not also unmute the microphone.
    if (source != nullptr && source != microphoneLevel_)
        return;
    // The microphone goes through the same steps as the speaker, with its own mute state and
    // setting.
    if (source != nullptr && microphoneMuted) {
        muteMicrophone_->SetValue(false);
        CmdMuteMicrophone();
        return;
    }
    int level = 0;
    if (!microphoneMuted) {
        level = SnapLevel(microphoneLevel_->GetValue());
        if (level != microphoneLevel_->GetValue())
            microphoneLevel_->SetValue(level);
    }
    ApplyMicrophoneLevel(level, microphoneMuted != 0);
    if (!microphoneMuted) {
        appSettings->volumeInput = level;
        mainDialog_->RestartTimer(TIMER_SAVE_SETTINGS, 5000);
    }
}

// True means the key is used up here; false lets it go on to the focused control. Keys with Ctrl
// or Alt are never taken.
bool Dialer::PreTranslateKey(wxKeyEvent &event)
{
    if (event.ControlDown() || event.AltDown())
        return false;
    const int code = event.GetKeyCode();
    const bool editFocused = EditFocused();
    // Escape works in steps. With the focus on a key and 123 in the box, the first press moves to
    // the box and empties it, and the second hides the window. With the box already empty, a press
    // from elsewhere only moves the focus.
    if (code == WXK_ESCAPE) {
        if (!editFocused)
            number_->SetFocus();
        if (!number_->GetValue().empty()) {
            ClearNumberSelection();
            RefreshCallButtons(0, -1);
            return true;
        }
        if (!editFocused)
            return true;
        mainDialog_->HideMainWindow();
        return true;
    }
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        // On a focused button Enter presses that button, as Space does: on
        // Hold it must hold the call, not end it.
        if (!editFocused && ButtonFocused())
            return false;
        CmdDefaultAction();
        return true;
    }
    // The key press comes before the toolkit makes a character of it: its
    // raw key (which has Shift applied) is the character for the printable
    // ASCII keys; other keys give their own character.
    char16_t c = 0;
    const unsigned raw = event.GetRawKeyCode();
    // Backspace is tested first and given its own character, whatever raw code the platform has
    // for it.
    if (code == WXK_BACK)
        c = u'\b';
    else if (raw >= 0x20 && raw < 0x7f)
        c = static_cast<char16_t>(raw);
    else if (event.GetUnicodeKey() != WXK_NONE)
        c = static_cast<char16_t>(event.GetUnicodeKey());
    // Keys that make no character, such as the arrows, are left to the toolkit.
    if (c == 0)
        return false;
    const TypedCharAction action = ActionForTypedChar(c, editFocused);
    switch (action.kind) {
    case TypedCharAction::PressKey:
        if (const DialpadKey *key = FindDialpadKey(action.keyText)) {
            // The matching button gets the focus, as if it had been clicked, and CmdKey then does
            // the same work as for a click.
            if (wxWindow *button = FindWindow(key->id))
                button->SetFocus();
            CmdKey(key->id);
        }
        return true;
    // Only the tone is made here. The false lets the number box insert the character itself;
    // adding it here as well would type it twice.
    case TypedCharAction::DtmfThenBase:
        SendDtmfDigits(std::u16string(1, action.keyText));
        return false;
    // Added to the number without a tone, and used up so that no control types it again.
    case TypedCharAction::AppendNoDtmf:
        TypeKey(std::u16string(1, action.keyText), true);
        return true;
    case TypedCharAction::Base:
        break;
    }
    return false;
}
