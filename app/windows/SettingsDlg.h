#pragma once
// The settings dialog: the ringing sound and the three sound devices, the
// codecs in use and their order, VAD, echo cancellation, forcing the codec of
// incoming calls, automatic answer, refusal of incoming calls, event sounds
// and the random place of the incoming-call window. Modeless; the main window
// keeps at most one open. Save stores the settings and restarts the stack.

#include <memory>

#include <wx/dialog.h>

#include "app/stack/SettingsDialogModel.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxTextCtrl;

class SettingsDlg : public wxDialog {
public:
    // Creates the dialog, shown, with the main window as its parent.
    explicit SettingsDlg(wxWindow *parent);
    ~SettingsDlg() override;
    // Clears the main window's pointer at once, then lets the window go.
    bool Destroy() override;

private:
    bool OnInitDialog();
    void CmdSaveSettings();
    void CmdBrowseRingingSound();
    void CmdRingingSoundEdited();
    void CmdClearRingingSound();
    // delta -1: the selected Available codec goes to Enabled; else back.
    void NotifyCodecMoveAcross(int delta);
    // delta -1: the selected Enabled codec moves up; else down.
    void NotifyCodecMoveUpDown(int delta);
    void OnDestroy();
    void FillCodecLists(int selectedEnabled);
    SettingsDialogValues ReadControls() const;

    std::unique_ptr<CodecListModel> codecs_;
    std::u16string defaultLabel_;
    wxTextCtrl *ringingSound_ = nullptr;
    wxButton *browseButton_ = nullptr;
    wxButton *clearButton_ = nullptr;
    wxChoice *ringDevice_ = nullptr;
    wxChoice *speaker_ = nullptr;
    wxChoice *microphone_ = nullptr;
    wxListBox *available_ = nullptr;
    wxListBox *enabled_ = nullptr;
    wxCheckBox *vad_ = nullptr;
    wxCheckBox *ec_ = nullptr;
    wxCheckBox *forceCodec_ = nullptr;
    wxChoice *autoAnswer_ = nullptr;
    wxChoice *denyIncoming_ = nullptr;
    wxCheckBox *soundEvents_ = nullptr;
    wxCheckBox *randomPosition_ = nullptr;
    bool destroyed_ = false;
};
