#pragma once
// A plain-text description of the main window's widgets for automated checks:
// written to the file that PARLEVOX_WIDGET_REPORT names, after the start and
// after each request of a second start. Nothing happens without the variable.

class CmainDlg;

void WriteWidgetReport(const CmainDlg &window);
