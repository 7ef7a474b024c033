#pragma once
// The application object: one running instance per user, the hand-over of a
// second start's command line, and the creation of the main window.

#include <string>

#include <wx/app.h>

#include "platform/SingleInstance.h"

class CvendrolaApp : public wxApp {
public:
    bool OnInit() override;

    // Stops taking requests from other starts (the main window is going).
    void StopInstanceChannel();

    // The text after the program's name: its arguments joined with blanks.
    std::u16string commandLine;

    // Set when the start ended as it should without running the program
    // (a hand-over, "/exit", or Cancel when the stack did not start).
    static bool endedWithoutWindow;

private:
    // NoInstance: none runs that takes the requests, so this start runs as
    // one. Failed: the running one did not answer in time (said on standard
    // error and, unless "silent" is on, in a message box that the start waits
    // for); this start ends without running as another instance.
    enum class HandOver { NoInstance, Done, Failed };
    HandOver HandOverToRunningInstance();
    void PublishMainWindow();

    platform::InstanceEndpoint instanceEndpoint_;
};

wxDECLARE_APP(CvendrolaApp);

// The name under which the running instance can be found.
inline constexpr char kInstanceName[] = "VENDROLA-088FA840-B10D-11D3-BC36-006067709674";
