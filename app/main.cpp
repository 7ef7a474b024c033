// The program's entry: the settings object exists before the application
// starts and until it has ended.
#include <wx/app.h>

#include "app/CvendrolaApp.h"
#include "app/settings/AppSettings.h"
#include "platform/ToolkitEnvironment.h"

wxIMPLEMENT_APP_NO_MAIN(CvendrolaApp);

int main(int argc, char **argv)
{
    platform::KeepToolkitOpenGlOff();
    platform::PreferX11Display();
    platform::QuietToolkitWithoutSeat();
    appSettings = new AppSettings();
    int result = wxEntry(argc, argv);
    if (CvendrolaApp::endedWithoutWindow)
        result = 0;
    delete appSettings;
    appSettings = nullptr;
    return result;
}
