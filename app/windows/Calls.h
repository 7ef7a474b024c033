#pragma once
// The call history page "Calls" of the main window: the calls made and
// received, newest first, with a filter; an entry can be called again, its
// number copied and entries deleted. New calls are added as they happen.

#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "app/calls/CallHistory.h"
#include "app/calls/CallViews.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptMenu.h"

class CListCtrl_SortItemsEx;
class CmainDlg;

class Calls : public CBaseDialog<wxPanel>, public CallHistoryView {
public:
    explicit Calls(CmainDlg *parent);

    CListCtrl_SortItemsEx *HistoryList() const { return historyList; }

    // What the call handling reports.
    void RecordCall(const std::u16string &address, const std::u16string &name, int type,
                    const std::u16string &sipCallId) override;
    void UpdateEntryDuration(const std::u16string &sipCallId, int seconds) override;
    void UpdateEntryInfo(const std::u16string &sipCallId, const std::u16string &text) override;

    // Puts the columns' widths into the settings (before they are written).
    void StoreColumnWidths();

protected:
    bool OnInitDialog() override;
    bool PreTranslateKey(wxKeyEvent &event) override;

private:
    void LoadHistory();
    void ShowRows();
    void CallSelectedEntry(bool startCall);
    void CmdCopy();
    void CmdDelete();
    // The row menu: at the pointer, or from the keyboard at the selected
    // row (at the list's corner without a selection).
    void HandleContextMenu(bool fromKeyboard);
    // A column the user has resized: its width saved with the settings soon.
    void NoticeColumnResize();
    const CallHistoryEntry *SelectedEntry() const;

    CmainDlg *mainDialog_;
    CListCtrl_SortItemsEx *historyList = nullptr;
    wxTextCtrl *filter_ = nullptr;
    CallHistory history_;
    KeptMenu contextMenu_;
    // The widths of the columns and the size of the list when last looked
    // at (NoticeColumnResize).
    std::vector<int> seenWidths_;
    wxSize seenListSize_;
    // The key (the menu key, or F10 with Shift) that asked for the row menu
    // and is still down; 0 when none.
    int menuKeyDown_ = 0;
};
