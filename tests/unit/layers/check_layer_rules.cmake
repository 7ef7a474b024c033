# The include check over a small tree with one fault of each kind: it fails
# and names every faulty file, and only those.
# Usage: cmake -DCHECK=<CheckLayerIncludes.cmake> -DFIXTURE=<tree> -P check_layer_rules.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DTOP=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faulty includes:\n${out}")
endif()
foreach(expected
    "app/calls/WindowInCore.cpp: includes wx/window.h"
    "app/stack/DialogInCore.h: includes app/windows/CBaseDialog.h"
    "app/text/ClimbsOut.cpp: includes ../windows/Dialog.h"
    "platform/UsesCore.cpp: includes app/text/Duration.h"
    "platform/UsesToolkit.cpp: includes gdk/gdk.h"
    "platform/ToolkitEnvironment.cpp: includes gtk/gtk.h"
    "app/text/UsesSettings.h: includes app/settings/AppSettings.h"
    "app/stack/UsesCalls.cpp: includes app/calls/Fine.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(clean app/calls/Fine.h: app/windows/Dialog.h: "platform/ToolkitEnvironment.cpp: includes gdk/")
  string(FIND "${out}" "${clean}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported ${clean}, which is allowed:\n${out}")
  endif()
endforeach()
