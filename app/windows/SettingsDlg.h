#pragma once
// The settings dialog: the ringing sound and the three sound devices, the
// codecs in use and their order, VAD, echo cancellation, forcing the codec of
// incoming calls, automatic answer, refusal of incoming calls, event sounds
// and the random place of the incoming-call window. Modeless; at most one is
// open (the main window reads which: settingsDialog). Save stores the settings
// and restarts the stack.
// A closed one is kept, hidden, and filled again from the settings when it
// opens next (KeptWindows.h); it goes with the main window.

#include <memory>

#include <wx/dialog.h>

#include "app/stack/SettingsDialogModel.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptWindows.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxTextCtrl;

class SettingsDlg : public wxDialog {
public:
    // The dialog on the screen, with the main window as its parent: the open
    // one brought forward, else, filled from the current settings, the kept
    // one again or a new one.
    static SettingsDlg *Open(wxWindow *parent);
    // The open dialog, or null.
    static SettingsDlg *OpenDialog() { return dialogs_.OpenWindow(); }
    ~SettingsDlg() override;

private:
    friend class KeptWindows<SettingsDlg>;
    explicit SettingsDlg(wxWindow *parent);
    // Fills every field from the settings, the devices and codecs read again.
    bool OnInitDialog();
    void Empty();
    // Save, Cancel, Escape and the close box: hidden, kept for the next open.
    void CloseDialog();
    void CmdSaveSettings();
    void CmdBrowseRingingSound();
    void CmdRingingSoundEdited();
    void CmdClearRingingSound();
    // delta -1: the selected Available codec goes to Enabled; else back.
    void NotifyCodecMoveAcross(int delta);
    // delta -1: the selected Enabled codec moves up; else down.
    void NotifyCodecMoveUpDown(int delta);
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
    base_dialog::FocusReturn focusReturn_;

    static KeptWindows<SettingsDlg> dialogs_;
};
