/*
 * Keeps a list on screen in step with the stored call history and turns clicks, menu commands and
 * keys into actions on the selected entries. What the call handling reports goes into the history
 * object first, and the rows are then rebuilt from it together with the filter text. Entries are
 * matched between list and history by key, since sorting and filtering make row numbers useless
 * for that. Column widths go the other way: they are watched while the program is idle, copied
 * into the settings and saved after a delay. The list, the filter box and the columns must exist
 * before the first load.
 */
#include "app/windows/Calls.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/statbmp.h>

#include "app/controls/CListCtrl_SortItemsEx.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/LanguagePack.h"
#include "app/controls/AccessibleObject.h"
#include "app/windows/AfterPress.h"
#include "app/windows/Localize.h"
#include "app/windows/ResourceImages.h"

namespace {

// A stored width, else the default width scaled from a page 265 pixels wide
// (the defaults' page) to this one, and never narrower than its header with
// room for the sort mark.
int WidthOr(wxWindow *list, const wxString &header, int stored, int fallback, int pageWidth)
{
    // A width from the settings is taken as it is, even when narrower than the header. Zero or
    // less counts as not stored.
    if (stored > 0)
        return stored;
    const int headerWidth = list->GetTextExtent(header).GetWidth() + list->FromDIP(28);
    // Multiplying before dividing keeps the precision of the whole numbers: a default of 81 on a
    // page 530 pixels wide gives 81 * 530 / 265 = 162. On a page 400 wide a default of 40 gives
    // 60, and a header needing 78 wins.
    return std::max(fallback * pageWidth / 265, headerWidth);
}

} // namespace

// The path of the history is read from the settings in the initializer list, so the settings must
// be there before this page is made.
Calls::Calls(CmainDlg *parent)
    : CBaseDialog<wxPanel>(DLG_CALLS, parent), mainDialog_(parent), history_(appSettings->iniFilePath)
{
    CreateFromTemplate();
}

bool Calls::OnInitDialog()
{
    CBaseDialog<wxPanel>::OnInitDialog();
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    historyList = new CListCtrl_SortItemsEx(this, CTL_CALL_LIST, at(0, 0), size(177, 194));
    accessible::SetName(historyList, LocalText(u"Calls"));
    auto *icon = new wxStaticBitmap(this, CTL_FILTER_ICON, BitmapFromResource(ICON_FILTER, 16), at(5, 197),
                                    size(10, 10));
    filter_ = new wxTextCtrl(this, CTL_FILTER, wxString(), at(20, 195), size(153, 14));
    filter_->SetSize(-1, -1, -1, filter_->GetBestSize().GetHeight());
    // The height is set first because the place depends on it: in a page 400 pixels high a box 30
    // high starts at 400 - 30 - 2 = 368.
    filter_->SetPosition(wxPoint(filter_->GetPosition().x, GetClientSize().GetHeight() -
                                                               filter_->GetSize().GetHeight() - 2));
    // Centres the icon on the box: with the box at 368 and 30 high, an icon 20 high goes to 373.
    icon->SetPosition(wxPoint(icon->GetPosition().x,
                              filter_->GetPosition().y + (filter_->GetSize().GetHeight() - icon->GetSize().GetHeight()) / 2));
    // The list gets what is left above the filter box, less a gap of 3 pixels, so the box must
    // have its final place by now.
    historyList->SetSize(GetClientSize().GetWidth(), filter_->GetPosition().y - 3);
    accessible::SetName(filter_, LocalText(u"Filter"));
    accessible::SetName(icon, LocalText(u"Search"));
    AnchorControl(CTL_CALL_LIST, 0, 0, 100, 100);
    AnchorControl(CTL_FILTER_ICON, 0, 100, 0, 0);
    AnchorControl(CTL_FILTER, 0, 100, 100, 0);
    LocalizeWindow(this);
    LocalizeChildren(this);

    // Pictures and names are two lists in the same order; a change to one needs the same change in
    // the other.
    historyList->SetTypeImages({IconFromResource(ICON_CALL_OUTGOING, 16), IconFromResource(ICON_CALL_INCOMING, 16),
                                IconFromResource(ICON_CALL_MISSED, 16)},
                               {LocalText(u"Outgoing"), LocalText(u"Incoming"), LocalText(u"Missed")});
    // This is the width of the whole page in pixels, not of a character.
    const int charWidth = GetClientSize().GetWidth();
    const wxString headers[] = {LocalText(u"Number"), LocalText(u"Time"), LocalText(u"Duration"), LocalText(u"Info")};
    // Headers, stored widths and defaults run in step by column number, and StoreColumnWidths uses
    // the same numbers for the settings. The defaults add up to 242 of the 265 pixels they were
    // measured for.
    const int stored[] = {appSettings->callsWidth0, appSettings->callsWidth1, appSettings->callsWidth2,
                          appSettings->callsWidth3};
    const int defaults[] = {81, 71, 40, 50};
    std::vector<std::pair<wxString, int>> columns;
    for (int i = 0; i < 4; ++i)
        columns.emplace_back(headers[i], WidthOr(historyList, headers[i], stored[i], defaults[i], charWidth));
    historyList->AddColumns(columns);

    // Each change of the text reads the history again and does not just filter the rows already
    // shown.
    filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent &) { LoadHistory(); });
    historyList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent &event) {
        if (event.GetItem().IsOk())
            CallSelectedEntry(true);
    });
    historyList->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent &) { HandleContextMenu(false); });
    // The row menu from the keyboard opens once its key is released: a menu
    // that opens while the key is still down is closed again by some
    // Wayland compositors as the key comes up.
    historyList->Bind(wxEVT_KEY_UP, [this](wxKeyEvent &event) {
        event.Skip();
        // Releasing Shift before F10 also arrives here, but with another key code, so the menu
        // waits for F10 itself.
        if (menuKeyDown_ == 0 || event.GetKeyCode() != menuKeyDown_)
            return;
        // Cleared before the menu is asked for, so that one press opens one menu.
        menuKeyDown_ = 0;
        AfterPress(this, [this] { HandleContextMenu(true); });
    });
    // The list looks at its columns' widths whenever the program is idle
    // (the program's windows get no idle events unless they ask).
    historyList->SetExtraStyle(historyList->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    historyList->Bind(wxEVT_IDLE, [this](wxIdleEvent &event) {
        event.Skip();
        NoticeColumnResize();
    });
    // The offset taken off here must be the one HandleContextMenu takes off the entries' ids, or
    // the chosen command finds no handler.
    Bind(wxEVT_MENU, [this](wxCommandEvent &) { CallSelectedEntry(true); }, CMD_CALL - kMenuItemIdOffset);
    Bind(wxEVT_MENU, [this](wxCommandEvent &) { CallSelectedEntry(false); }, CMD_MESSAGE - kMenuItemIdOffset);
    Bind(wxEVT_MENU, [this](wxCommandEvent &) { CmdCopy(); }, CMD_COPY - kMenuItemIdOffset);
    Bind(wxEVT_MENU, [this](wxCommandEvent &) { CmdDelete(); }, CMD_DELETE - kMenuItemIdOffset);
    // Comes last because ShowRows reads the filter box and fills the list's columns.
    LoadHistory();
    return true;
}

void Calls::LoadHistory()
{
    history_.Load();
    ShowRows();
}

// Hands over all entries with the filter text, so the filtering is left to the list. Each change
// to the history ends here, and the rows always come from history_, never from the list's own
// state.
void Calls::ShowRows()
{
    historyList->ShowEntries(history_.Entries(), TextFromWx(filter_->GetValue()), history_.NextKey());
}

void Calls::RecordCall(const std::u16string &address, const std::u16string &name, int type,
                       const std::u16string &sipCallId)
{
    const CallHistory::Change change =
        history_.RecordCall(address, name, type, sipCallId, appSettings->currentAccount.domain,
                            static_cast<std::int32_t>(std::time(nullptr)));
    // A report that changed nothing leaves the rows alone.
    if (change.kind != CallHistory::Change::None)
        ShowRows();
}

void Calls::UpdateEntryDuration(const std::u16string &sipCallId, int seconds)
{
    // A negative result means there is nothing new to show, so the list is not rebuilt;
    // UpdateEntryInfo follows the same rule.
    if (history_.UpdateDuration(sipCallId, seconds) >= 0)
        ShowRows();
}

void Calls::UpdateEntryInfo(const std::u16string &sipCallId, const std::u16string &text)
{
    if (history_.UpdateInfo(sipCallId, text) >= 0)
        ShowRows();
}

void Calls::StoreColumnWidths()
{
    int *widths[] = {&appSettings->callsWidth0, &appSettings->callsWidth1, &appSettings->callsWidth2,
                     &appSettings->callsWidth3};
    for (unsigned i = 0; i < historyList->GetColumnCount() && i < 4; ++i) {
        const wxDataViewColumn *column = historyList->GetColumn(i);
        // The width is filed under the column's model number and not under i, so that it reaches
        // its own setting in whatever order the columns are shown.
        const unsigned model = column->GetModelColumn();
        // A column without a width yet must not overwrite the stored one with 0.
        if (model < 4 && column->GetWidth() > 0)
            *widths[model] = column->GetWidth();
    }
}

void Calls::NoticeColumnResize()
{
    // The toolkit's list tells nobody that the user has resized a column: a
    // width that has changed since the last look while the list kept its
    // size is such a resize. The last column fills the rest of the list, so
    // its width changes with the list and is not looked at; nor are widths
    // before the list was first laid out (none yet).
    const unsigned count = historyList->GetColumnCount();
    // The last column keeps the -1 at each look, so it never counts as a difference.
    std::vector<int> widths(count, -1);
    for (unsigned i = 0; i < count; ++i) {
        const wxDataViewColumn *column = historyList->GetColumn(i);
        if (historyList->GetColumnPosition(column) + 1 < static_cast<int>(count))
            widths[i] = column->GetWidth();
    }
    const wxSize size = historyList->GetSize();
    // At the first look seenWidths_ is empty and its size differs from the count, so nothing is
    // taken for a resize. The same holds while a remembered width is still 0.
    const bool laidOut = seenWidths_.size() == count &&
                         std::none_of(seenWidths_.begin(), seenWidths_.end(), [](int w) { return w == 0; });
    // With the list's size unchanged, going from {120, 105, 60, -1} to {140, 105, 60, -1} is a
    // resize. If the size changed too, the new widths are only remembered.
    const bool resized = laidOut && widths != seenWidths_ && size == seenListSize_ && historyList->IsShownOnScreen();
    // Remembered whether or not it was a resize; otherwise a change caused by the list's own size
    // would look like the user's at the next idle moment.
    seenWidths_ = widths;
    seenListSize_ = size;
    if (!resized)
        return;
    StoreColumnWidths();
    mainDialog_->RestartTimer(TIMER_SAVE_SETTINGS, 5000);
}

// Looks only at the first selected key, and gives nullptr without a selection or when the key is
// no longer in the history. The pointer leads into history_, so it must not be kept across a
// change to the history.
const CallHistoryEntry *Calls::SelectedEntry() const
{
    const std::vector<int> keys = historyList->SelectedKeys();
    if (keys.empty())
        return nullptr;
    for (const CallHistoryEntry &e : history_.Entries())
        if (e.key == keys.front())
            return &e;
    return nullptr;
}

// Both Call and Message come here: each opens a tab for the entry, but only with startCall is the
// call then made.
void Calls::CallSelectedEntry(bool startCall)
{
    const CallHistoryEntry *entry = SelectedEntry();
    if (entry == nullptr)
        return;
    CallWindowView *window = mainDialog_->callHandler.Views().callWindow;
    if (window == nullptr || !window->Exists())
        return;
    // Copies are taken before the call window is used, as the entry belongs to history_ and a new
    // call may be recorded there through RecordCall.
    const std::u16string number = DialStringToUri(entry->number);
    const std::u16string name = entry->name;
    window->OpenCallTab(number, name, true, nullptr, startCall, false);
    if (startCall)
        window->CallCurrentTab(false);
}

void Calls::CmdCopy()
{
    const CallHistoryEntry *entry = SelectedEntry();
    // The clipboard is opened last in this test, so no early return leaves it open.
    if (entry == nullptr || !wxTheClipboard->Open())
        return;
    // The clipboard takes over the data object, which must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(WxFromText(entry->number)));
    // The number stays on the clipboard after the program ends.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

void Calls::CmdDelete()
{
    // Delete wants an index, and indexes shift with each deletion, so every key is looked up
    // afresh. With entries 2 and 5 selected, the second one is found at 4 once the first has gone.
    for (int key : historyList->SelectedKeys()) {
        const std::vector<CallHistoryEntry> &entries = history_.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key) {
                history_.Delete(static_cast<int>(i));
                // The search has to stop here, as the list it walks has just changed.
                break;
            }
    }
    ShowRows();
}

void Calls::HandleContextMenu(bool fromKeyboard)
{
    // Its commands are greyed without a selection.
    const bool selection = !historyList->SelectedKeys().empty();
    auto command = [selection](int command, const wxString &text) {
        MenuEntry entry;
        entry.id = command - kMenuItemIdOffset;
        entry.label = text;
        entry.enabled = selection;
        return entry;
    };
    MenuEntry separator;
    separator.kind = MenuEntry::Separator;
    std::vector<MenuEntry> entries = {command(CMD_CALL, wxS("Call")), command(CMD_MESSAGE, wxS("Message")),
                                      separator, command(CMD_COPY, wxS("Copy")), command(CMD_DELETE, wxS("Delete"))};
    // The labels are translated at each opening, after the entries were built with their English
    // texts.
    LocalizeMenu(entries);
    if (!fromKeyboard) {
        PopupMenu(&contextMenu_.Update(entries));
        return;
    }
    // From the keyboard: beside the topmost selected row, else at the list's
    // corner.
    wxPoint at = historyList->GetPosition() + wxPoint(9, 25);
    wxDataViewItemArray selected;
    historyList->GetSelections(selected);
    std::optional<wxRect> top;
    for (const wxDataViewItem &item : selected) {
        const wxRect row = historyList->GetItemRect(item);
        // Rows without a visible rectangle are passed over. Of selected rows at heights 60 and 20,
        // the one at 20 is kept.
        if (!row.IsEmpty() && (!top || row.GetY() < top->GetY()))
            top = row;
    }
    // Row rectangles count from the list, while the menu is placed in the page, so the list's
    // position is added. With the list at (0, 0) and the row at (0, 66), the menu opens at (40,
    // 74).
    if (top)
        at = historyList->GetPosition() + top->GetPosition() + wxPoint(40, 8);
    PopupMenu(&contextMenu_.Update(entries), at);
}

// True means the key is used up here, false leaves it to the focused control. The order matters:
// Escape in the filter box is dealt with before the Escape that hides the window.
bool Calls::PreTranslateKey(wxKeyEvent &event)
{
    const int code = event.GetKeyCode();
    if (code == WXK_ESCAPE && wxWindow::FindFocus() == filter_) {
        // Clearing the box sends a text event, which reloads the rows without the filter.
        if (!filter_->IsEmpty())
            filter_->Clear();
        // Also used up when the filter is already empty, so Escape typed there does not hide the
        // window.
        return true;
    }
    if (code == WXK_ESCAPE) {
        mainDialog_->HideMainWindow();
        return true;
    }
    // The menu key, and Shift+F10, open the row menu (once released).
    if ((code == WXK_MENU || (code == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) &&
        wxWindow::FindFocus() != filter_) {
        // Only noted here; the list's key-up handler opens the menu and sets this back to 0.
        menuKeyDown_ = code;
        return true;
    }
    // Works from the filter box as well: the selected row is called while the focus stays in the
    // text. Without a selection nothing is called, yet the key is still used up.
    if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
        CallSelectedEntry(true);
        return true;
    }
    return false;
}
