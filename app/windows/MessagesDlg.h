#pragma once
// The call window: one tab per peer with the peer's log, the call controls of
// the selected tab (Call, End Call, Hold, Actions), Last Call and Close All.
// The main window creates it hidden and it lives as long as the main window;
// the call handling drives it through CallWindowView.

#include <string>
#include <vector>

#include "app/calls/CallContexts.h"
#include "app/calls/CallViews.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptMenu.h"

class CClosableTabCtrl;
class CmainDlg;
class wxButton;
class wxTextCtrl;
class wxToggleButton;

class MessagesDlg : public CBaseDialog<wxDialog>, public CallWindowView {
public:
    explicit MessagesDlg(CmainDlg *mainWindow);
    ~MessagesDlg() override;

    // CallWindowView
    bool Exists() const override { return true; }
    CallTab *OpenCallTab(const std::u16string &number, const std::u16string &name, bool activate,
                         const pjsua_call_info *info, bool noShow, bool onlyExisting) override;
    CallTab *CurrentTab() override { return GetTabRecord(-1); }
    void AppendLogLine(CallTab &tab, const std::u16string &text, LogLineKind kind, bool noForeground) override;
    void ShowTabContents(const pjsua_call_info *info) override;
    void UpdateCallControls(const pjsua_call_info *info) override;
    void DetachEndedCall(const pjsua_call_info &info) override;
    int ConnectedCallDuration(int &callId) override;
    void RefreshTabOfCall(const pjsua_call_info &info) override;
    void ForgetAllCalls() override;
    // Messages are not sent; the text is dropped.
    void SendTextMessage(const std::u16string &, const std::u16string &) override {}

    // The record of a tab, -1 for the selected one; null when there is none.
    CallTab *GetTabRecord(int index);
    int TabCount() const;
    // Removes a tab (with keepIfCall, only one without a call); its call is
    // hung up with it. True when the tab went.
    bool RemoveCallTab(int index, bool keepIfCall);

    // Calls the peer of the selected tab, as the dial pad and the call
    // history ask for it; while another call runs the dial pad comes forward
    // and the tab of the running call is selected again.
    void CallCurrentTab(bool video, PjStatusReporter report) override;
    // Calls the selected tab's peer with the context attached to the call;
    // false when the call could not be placed. The failure goes to the
    // reporter (null: the program's).
    bool CallTabPeer(bool video, const CallContextRef &context, PjStatusReporter report = nullptr);

    // The commands of the window (also reached from the dial pad).
    void CmdCall(bool video);
    void CmdEndCall();
    void CmdHold() override;
    // The dial pad's Call Transfer button: the transfer dialog over the pad.
    void CmdCallTransfer() override;
    void CmdActions(const wxPoint &screenPoint);
    void CmdLastCall();
    void CmdCloseAll();
    // Opens (or switches) the transfer dialog: mode 0 call transfer, 1
    // invite to conference; parent is the window the command came from.
    void OpenTransferDialog(int mode, wxWindow *parent);
    void CmdAttendedTransfer(int callId);
    void CmdMergeIntoConference(int callId);
    void CmdSeparate();
    void CmdDisconnect();

protected:
    bool OnInitDialog() override;
    void OnSize(wxSizeEvent &event) override;
    // Back on the screen: its dialogs above it again, and the ringing
    // calls' windows above it.
    void OnBackOnScreen() override;

private:
    void CreateControls();
    void UpdateTabIcon(int index, CallTab &tab, const pjsua_call_info *info);
    void SetCallButtonsVisible(bool hasCall, const pjsua_call_info *info);
    // No call on the selected tab any more: the transfer dialog closes.
    void DismissTransferDialog();
    // The dial pad, which carries the call buttons too; a do-nothing one
    // when it does not exist.
    DialpadView &Dialpad();
    int IndexOfRecord(const CallTab *tab) const;
    void SelectTab(int index);
    void RenderLogLine(const CallLogLine &line);
    void ReplayLog(const CallTab &tab);
    void ShowContextMenu(const wxPoint &screenPoint);
    void OnMove(wxMoveEvent &event);
    void OnActivate(wxActivateEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnTabClose(wxCommandEvent &event);
    void SavePlacementSoon();
    // Call without a call on the selected tab, End Call with one.
    void ShowCallButtons(bool hasCall);

    CmainDlg *main_;
    CClosableTabCtrl *tabs_ = nullptr;
    wxButton *lastCallButton_ = nullptr;
    wxButton *closeAllButton_ = nullptr;
    wxButton *callButton_ = nullptr;
    wxButton *videoCallButton_ = nullptr;
    wxToggleButton *holdButton_ = nullptr;
    wxButton *actionsButton_ = nullptr;
    wxButton *endCallButton_ = nullptr;
    wxTextCtrl *log_ = nullptr;
    // Only ever compared with the records of existing tabs.
    const CallTab *lastCallTab_ = nullptr;
    // The tab whose log the log control shows; null when it shows none.
    const CallTab *shownLog_ = nullptr;
    // The popup menus.
    KeptMenu actionsMenu_;
    KeptMenu tabsMenu_;
};
