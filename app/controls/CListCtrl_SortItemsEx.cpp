/*
 * Shows call history entries in a toolkit list through an index-based model that reads them
 * straight from a HistoryRows. ShowEntries brings those rows up to date and tells the toolkit,
 * which then asks the model for cell values and for the order of two rows. Model rows stay in the
 * history's order and the sorting happens in the view, so a row's index is not its place on the
 * screen. Entry keys carry the selection and the focus across a rebuild, and the image names for
 * screen readers are set again after each update.
 */
#include "app/controls/CListCtrl_SortItemsEx.h"

#include <algorithm>
#include <ctime>
#include <numeric>

#include "app/WxText.h"
#include "app/calls/HistoryRows.h"
#include "app/controls/AccessibleObject.h"
#include "app/text/Duration.h"

namespace {

// The Time column: the time of day for today, else date and time, in the
// user's locale.
wxString TimeText(std::int32_t time)
{
    const std::time_t when = static_cast<std::time_t>(time);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    std::tm today {};
    localtime_r(&when, &local);
    localtime_r(&now, &today);
    // The calendar day counts, not the last 24 hours: a call at 23:50 looked at 00:10 shows its
    // date.
    const bool sameDay =
        local.tm_year == today.tm_year && local.tm_mon == today.tm_mon && local.tm_mday == today.tm_mday;
    char text[128];
    // A result of 0 means the text did not fit, and the buffer's contents are then unspecified.
    if (std::strftime(text, sizeof text, sameDay ? "%X" : "%c", &local) == 0)
        return wxString();
    return wxString::FromUTF8(text);
}

} // namespace

class CListCtrl_SortItemsEx::Model : public wxDataViewIndexListModel {
public:
    unsigned int GetColumnCount() const override { return 4; }
    wxString GetColumnType(unsigned int column) const override
    {
        // Must agree with the kind of value GetValueByRow stores and with the renderer AddColumns
        // picks for the column: icon and text for 0, plain text for the others.
        return column == 0 ? "wxDataViewIconText" : "string";
    }

    void GetValueByRow(wxVariant &value, unsigned int row, unsigned int column) const override
    {
        if (row >= rows.Rows().size())
            return;
        const CallHistoryEntry &e = rows.Rows()[row];
        switch (column) {
        case 0: {
            // A type without an image gets an empty icon, so the number is still shown.
            const wxIcon icon = e.type >= 0 && e.type < static_cast<int>(images.size()) ? images[e.type] : wxIcon();
            value << wxDataViewIconText(WxFromText(HistoryNumberText(e)), icon);
            break;
        }
        case 1:
            value = TimeText(e.time);
            break;
        case 2:
            value = WxFromText(FormatDuration(e.duration, false));
            break;
        default:
            value = WxFromText(e.info);
            break;
        }
    }

    bool SetValueByRow(const wxVariant &, unsigned int, unsigned int) override { return false; }

    int Compare(const wxDataViewItem &a, const wxDataViewItem &b, unsigned int column,
                bool ascending) const override
    {
        // The items become indexes into the history's order, whatever order is on the screen. An
        // index past the rows compares as equal instead of being read.
        const unsigned int ra = GetRow(a);
        const unsigned int rb = GetRow(b);
        if (ra >= rows.Rows().size() || rb >= rows.Rows().size())
            return 0;
        // The direction goes into the comparison itself, so the result must not be reversed again
        // for a descending sort.
        return OrderHistoryRows(rows.Rows()[ra], rows.Rows()[rb], static_cast<int>(column), ascending, nextKey);
    }

    HistoryRows rows;
    int nextKey = 0;
    std::vector<wxIcon> images;
};

CListCtrl_SortItemsEx::CListCtrl_SortItemsEx(wxWindow *parent, wxWindowID id, const wxPoint &position,
                                             const wxSize &size)
    : wxDataViewCtrl(parent, id, position, size, wxDV_MULTIPLE | wxDV_ROW_LINES),
      model_(new Model)
{
    AssociateModel(model_);
    // The control took its own reference in AssociateModel; this gives up the one from new. From
    // here on model_ is a borrowed pointer that lives as long as the control keeps the model.
    model_->DecRef();
    Bind(wxEVT_DATAVIEW_COLUMN_SORTED, [this](wxDataViewEvent &event) {
        const wxDataViewColumn *sorted = GetSortingColumn();
        // Kept as the place where the column is shown, which differs from its model column once
        // the user has moved columns. -1 stands for no sorting.
        sortColumn = sorted != nullptr ? GetColumnPosition(sorted) : -1;
        sortAscending = sorted != nullptr && sorted->IsSortOrderAscending();
        SetFocus();
        event.Skip();
    });
}

void CListCtrl_SortItemsEx::AddColumns(const std::vector<std::pair<wxString, int>> &columns)
{
    // The position in the list becomes the model column, so the order here must match the cases in
    // GetValueByRow, and the model has four columns.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int flags = wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE | wxDATAVIEW_COL_REORDERABLE;
        if (i == 0)
            AppendIconTextColumn(columns[i].first, static_cast<unsigned>(i), wxDATAVIEW_CELL_INERT,
                                 columns[i].second, wxALIGN_LEFT, flags);
        else
            AppendTextColumn(columns[i].first, static_cast<unsigned>(i), wxDATAVIEW_CELL_INERT,
                             columns[i].second, wxALIGN_LEFT, flags);
    }
}

void CListCtrl_SortItemsEx::SetTypeImages(std::vector<wxIcon> images, std::vector<wxString> names)
{
    // Shown rows are not refreshed here. The names reach the screen reader with the next
    // NameTypeImages, which ShowEntries runs.
    model_->images = std::move(images);
    typeNames_ = std::move(names);
}

void CListCtrl_SortItemsEx::NameTypeImages()
{
    const wxDataViewColumn *typeColumn = nullptr;
    // The column is searched by its model number because the user may have moved it away from the
    // first place.
    for (unsigned i = 0; i < GetColumnCount(); ++i)
        if (GetColumn(i)->GetModelColumn() == 0)
            typeColumn = GetColumn(i);
    if (typeColumn == nullptr)
        return;
    // The rows as they are shown: sorted as the toolkit sorts them (the
    // order has no ties), else in the history's order. Once named, a cell
    // keeps its name when the toolkit sorts again: its cells go with its row.
    const std::vector<CallHistoryEntry> &rows = model_->rows.Rows();
    // Holds model row indexes in screen order. If three rows sort as 2, 0, 1, the first name below
    // is that of model row 2.
    std::vector<std::size_t> shown(rows.size());
    std::iota(shown.begin(), shown.end(), 0);
    if (const wxDataViewColumn *sorted = GetSortingColumn()) {
        const int column = static_cast<int>(sorted->GetModelColumn());
        const bool ascending = sorted->IsSortOrderAscending();
        std::sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
            return OrderHistoryRows(rows[a], rows[b], column, ascending, model_->nextKey) < 0;
        });
    }
    std::vector<wxString> names;
    for (std::size_t row : shown) {
        const int type = rows[row].type;
        // An unknown type adds an empty name instead of being skipped, as each name belongs to the
        // row at the same position.
        names.push_back(type >= 0 && type < static_cast<int>(typeNames_.size()) ? typeNames_[type] : wxString());
    }
    accessible::SetCellPartNames(this, GetColumnPosition(typeColumn), 0, names);
}

void CListCtrl_SortItemsEx::ShowEntries(const std::vector<CallHistoryEntry> &entries, const std::u16string &filter,
                                        int nextKey)
{
    // A few rows change (a call event, a deleted entry, a letter of the
    // filter): those rows are edited and the toolkit keeps the selection,
    // the focused row and the scroll position. Many: the list is built
    // again, and the selection and the focused row are found again by key.
    constexpr std::size_t kMaxRowEdits = 64;
    // Selection and focus are read as keys before Sync changes the rows, since row indexes mean
    // something else afterwards.
    const std::vector<int> selected = SelectedKeys();
    const wxDataViewItem current = GetCurrentItem();
    // Without a focused row this is the row count, which fails the range test below and gives the
    // key -1.
    const unsigned currentRow = current.IsOk() ? model_->GetRow(current) : model_->rows.Rows().size();
    const int currentKey = currentRow < model_->rows.Rows().size() ? model_->rows.Rows()[currentRow].key : -1;
    // Set before the rows change, because the toolkit may compare rows as soon as it hears of an
    // edit, and Compare uses this value.
    model_->nextKey = nextKey;
    // Each edit is passed on with its row number as it is reported; the model's own row count
    // follows these calls. A false result means the rows were not brought over by edits, and the
    // rebuild below is needed.
    const bool edited = model_->rows.Sync(entries, filter, kMaxRowEdits, [this](const HistoryRows::Edit &edit) {
        const auto row = static_cast<unsigned>(edit.row);
        switch (edit.kind) {
        case HistoryRows::Edit::Remove:
            model_->RowDeleted(row);
            break;
        case HistoryRows::Edit::Insert:
            model_->RowInserted(row);
            break;
        case HistoryRows::Edit::Change:
            model_->RowChanged(row);
            break;
        }
    });
    if (!edited) {
        // A reset makes the toolkit forget its items, so the ones fetched earlier must not be used
        // again; new ones are made from the rows that the saved keys have now.
        model_->Reset(static_cast<unsigned>(model_->rows.Rows().size()));
        wxDataViewItemArray items;
        for (int row : model_->rows.RowsOfKeys(selected))
            items.push_back(model_->GetItem(static_cast<unsigned>(row)));
        SetSelections(items);
        const int row = model_->rows.RowOfKey(currentKey);
        if (row >= 0)
            SetCurrentItem(model_->GetItem(static_cast<unsigned>(row)));
    }
    // Needed on both paths: inserted, changed and rebuilt rows may have pictures that carry no
    // name or an outdated one.
    NameTypeImages();
}

const std::vector<CallHistoryEntry> &CListCtrl_SortItemsEx::Rows() const
{
    return model_->rows.Rows();
}

std::vector<int> CListCtrl_SortItemsEx::SelectedKeys() const
{
    // The toolkit gives the selected rows from the top, as they are shown.
    std::vector<int> keys;
    wxDataViewItemArray items;
    GetSelections(items);
    for (const wxDataViewItem &item : items) {
        const unsigned row = model_->GetRow(item);
        if (row < model_->rows.Rows().size())
            keys.push_back(model_->rows.Rows()[row].key);
    }
    return keys;
}

bool CListCtrl_SortItemsEx::ApplySort(int column, bool ascending)
{
    // The state is set here directly, so a reader of the fields need not wait for the toolkit's
    // sorted event.
    sortColumn = column;
    sortAscending = ascending;
    DrawHeaderSortMark(column, ascending);
    return true;
}

void CListCtrl_SortItemsEx::DrawHeaderSortMark(int column, bool ascending)
{
    // A column outside the list, such as -1, takes the sort mark off, and the rows go back to the
    // history's order.
    if (column < 0 || column >= static_cast<int>(GetColumnCount())) {
        for (unsigned i = 0; i < GetColumnCount(); ++i)
            if (GetColumn(i)->IsSortKey())
                GetColumn(i)->UnsetAsSortKey();
        return;
    }
    GetColumn(static_cast<unsigned>(column))->SetSortOrder(ascending);
    // Setting the order marks the header; this makes the toolkit compare the rows again.
    model_->Resort();
}
