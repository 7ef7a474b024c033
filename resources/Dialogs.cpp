#include "resources/Resources.h"

namespace {

const std::vector<DialogTemplate> &DialogTemplates()
{
    static const std::vector<DialogTemplate> templates = {
        // The main window: 177 x 240 units with its tab strip along the top;
        // pages and status bar are added when it is initialised.
        {DLG_MAIN, 177, 240, u"Parlevox", false, true, true, true,
         {{IDC_MAIN_TAB, ControlKind::TabStrip, 0, 3, 177, 16}}},
        // The pages of the main window.
        {DLG_DIALPAD, 177, 208, u"", true, false, false, false, {}},
        {DLG_CALLS, 177, 210, u"", true, false, false, false, {}},
        // The call window, the incoming-call window and the transfer dialog;
        // their controls are made by their classes.
        {DLG_CALL_WINDOW, 224, 72, u"", false, true, true, true, {}},
        {DLG_INCOMING_CALL, 180, 93, u"Incoming call", false, false, false, false, {}},
        {DLG_TRANSFER, 181, 53, u"", false, false, false, false, {}},
    };
    return templates;
}

} // namespace

const DialogTemplate *FindDialogTemplate(int id)
{
    for (const DialogTemplate &t : DialogTemplates())
        if (t.id == id)
            return &t;
    return nullptr;
}
