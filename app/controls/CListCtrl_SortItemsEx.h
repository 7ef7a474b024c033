#pragma once
// The list of the call history page: the toolkit's own list view (rows are
// what a screen reader reads), full-row selection of several rows, movable
// columns, and sorting by a click on a column header (the same column again
// reverses the direction) with the toolkit's sort arrow in the header.
// Rows are call history entries; they compare as the history compares them.

#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/icon.h>

#include "app/calls/CallHistory.h"

class CListCtrl_SortItemsEx : public wxDataViewCtrl {
public:
    CListCtrl_SortItemsEx(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);

    // Columns: header, width; the first shows the row's image.
    void AddColumns(const std::vector<std::pair<wxString, int>> &columns);
    // One image per call type (0 outgoing, 1 answered, 2 missed), and the
    // words a screen reader reads for it.
    void SetTypeImages(std::vector<wxIcon> images, std::vector<wxString> names);

    // Shows the entries that the filter shows (in the history's order, then
    // sorted by the sort state), keeping the selection and the focused row.
    void ShowEntries(const std::vector<CallHistoryEntry> &entries, const std::u16string &filter, int nextKey);
    const std::vector<CallHistoryEntry> &Rows() const;
    // The rows' keys of the selection, from the top as they are shown.
    std::vector<int> SelectedKeys() const;

    // Sorts by the column (-1: no sort) and shows the mark in its header.
    bool ApplySort(int column, bool ascending);
    void DrawHeaderSortMark(int column, bool ascending);

    int sortColumn = -1;
    bool sortAscending = false;

private:
    // Names each row's image after the row's call type.
    void NameTypeImages();

    class Model;
    Model *model_;
    std::vector<wxString> typeNames_;
};
