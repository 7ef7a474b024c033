#pragma once
// The dial pad page "Dialpad" of the main window: the number box with the
// dialled numbers, the fifteen keys, Call or End Call, Hold and Call
// Transfer, the speaker and microphone levels with their mute boxes, and the
// logo. Keys pressed during a call go to it as DTMF digits.

#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/tglbtn.h>

#include "app/calls/CallViews.h"
#include "app/windows/CBaseDialog.h"

class CButtonDialer;
class CmainDlg;

class Dialer : public CBaseDialog<wxPanel>, public DialpadView {
public:
    explicit Dialer(CmainDlg *parent);

    // Calls the number in the number box; a failure goes to the reporter
    // (null: the program's).
    void CallEnteredNumber(PjStatusReporter report = nullptr);
    // What the call handling and the call window ask of the page.
    void SetNumberText(const std::u16string &number, int activeCalls) override;
    void RefreshCallButtons(int hasNumber, int activeCalls) override;
    void ClearNumberSelection() override;
    int SpeakerSliderPosition() override;
    void CallTypedNumber(const std::u16string &number, PjStatusReporter report) override;
    void SetHoldState(bool enabled, bool checked) override;
    void EnableTransfer(bool enabled) override;
    // Applies the levels and mute states; null re-applies both (after the
    // stack starts), a slider applies its own.
    void OnVScroll(wxWindow *source);

protected:
    bool OnInitDialog() override;
    bool PreTranslateKey(wxKeyEvent &event) override;

private:
    void CreateControls();
    void TypeKey(const std::u16string &text, bool noDtmf);
    void SendDtmfDigits(const std::u16string &digits);
    void CmdKey(int id);
    void CmdBackspace();
    void CmdClear();
    void CmdDefaultAction();
    void CmdEndCall();
    void CmdHold();
    void CmdCallTransfer();
    void CmdMuteSpeaker();
    void CmdMuteMicrophone();
    void LoadDialedNumbers();
    void SaveDialedNumbers();
    bool EditFocused() const;
    // A button (or check box) of this page has the keyboard focus.
    bool ButtonFocused() const;
    CallWindowView *CallWindow() const;

    CmainDlg *mainDialog_;
    wxComboBox *number_ = nullptr;
    wxButton *call_ = nullptr;
    wxButton *endCall_ = nullptr;
    wxBitmapToggleButton *hold_ = nullptr;
    wxBitmapButton *transfer_ = nullptr;
    wxSlider *microphoneLevel_ = nullptr;
    wxSlider *speakerLevel_ = nullptr;
    wxBitmapToggleButton *muteMicrophone_ = nullptr;
    wxBitmapToggleButton *muteSpeaker_ = nullptr;
    wxWindow *logo_ = nullptr;  // a button to the web site, or a picture without one
    std::vector<CButtonDialer *> keypadButtons;
    std::vector<std::u16string> dialed_;
    wxFont numberFont;
    wxBitmap speakerIcon, speakerMutedIcon, microphoneIcon, microphoneMutedIcon;
    int speakerMuted = 0;
    int microphoneMuted = 0;
};
