#include "app/WidgetReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/statusbr.h>

#include "app/controls/TabStrip.h"
#include "app/mainDlg.h"
#include "app/windows/Calls.h"
#include "app/windows/Dialer.h"

void WriteWidgetReport(const CmainDlg &window)
{
    const char *path = std::getenv("PARLEVOX_WIDGET_REPORT");
    if (path == nullptr || path[0] == '\0')
        return;
    wxString report;
    const wxRect frame = window.GetRect();
    const wxSize client = window.GetClientSize();
    report << "title=" << window.GetTitle() << "\n";
    report << "shown=" << (window.IsShown() ? 1 : 0) << "\n";
    report << "geometry=" << frame.x << "," << frame.y << "," << frame.width << "," << frame.height << "\n";
    report << "client=" << client.GetWidth() << "," << client.GetHeight() << "\n";
    if (TabStrip *tabs = window.MainTab()) {
        report << "tabs=";
        for (int i = 0; i < tabs->GetItemCount(); ++i)
            report << (i > 0 ? "|" : "") << tabs->GetItemText(i);
        report << "\nselected=" << tabs->GetCurSel() << "\n";
        report << "tabScreenRects=";
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            const wxRect t = tabs->GetItemScreenRect(i);
            report << (i > 0 ? "|" : "") << t.x << "," << t.y << "," << t.width << "," << t.height;
        }
        report << "\n";
        const wxRect r = tabs->GetRect();
        report << "tabStrip=" << r.x << "," << r.y << "," << r.width << "," << r.height << "\n";
    }
    if (wxStatusBar *bar = window.StatusBar()) {
        const wxRect r = bar->GetRect();
        report << "statusFields=" << bar->GetFieldsCount() << "\n";
        report << "statusBar=" << r.x << "," << r.y << "," << r.width << "," << r.height << "\n";
        report << "statusText=" << bar->GetStatusText(0) << "\n";
        report << "statusIcon=" << window.callHandler.StatusIconId() << "\n";
    }
    report << "dialpadShown=" << (window.dialpadPage != nullptr && window.dialpadPage->IsShown() ? 1 : 0) << "\n";
    report << "callsShown=" << (window.callsPage != nullptr && window.callsPage->IsShown() ? 1 : 0) << "\n";

    const std::string target = path;
    const std::string temporary = target + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return;
    const wxScopedCharBuffer utf8 = report.utf8_str();
    std::fwrite(utf8.data(), 1, utf8.length(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), target.c_str());
}
