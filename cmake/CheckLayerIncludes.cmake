# Fails when a source includes what its layer must not use.
# Usage: cmake -DTOP=<top of the tree> -P CheckLayerIncludes.cmake
#
# Each rule names a folder (every file below it) and the includes it must not
# have, as regular expressions over the text between the quotes or brackets.
# The include roots of the targets (cmake/Layers.cmake) already refuse the
# headers of another layer of ours; these rules add the system's window
# headers and the paths that climb out of a folder.
if(NOT TOP)
  message(FATAL_ERROR "TOP is not set")
endif()

set(_faults "")

# check(PATH REASON forbidden...): the file PATH, or every file below the
# folder PATH but those listed in the variable EXCEPT (paths from the top of
# the tree).
function(check folder reason)
  if(IS_DIRECTORY ${TOP}/${folder})
    file(GLOB_RECURSE files ${TOP}/${folder}/*.cpp ${TOP}/${folder}/*.h ${TOP}/${folder}/*.c)
  elseif(EXISTS ${TOP}/${folder})
    set(files ${TOP}/${folder})
  else()
    return()
  endif()
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${TOP} ${file})
    list(FIND EXCEPT "${shown}" excepted)
    if(NOT excepted EQUAL -1)
      continue()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      set(bad "")
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        set(bad "an include climbs out of its folder")
      else()
        foreach(pattern IN LISTS ARGN)
          if(header MATCHES "${pattern}")
            set(bad "${reason}")
            break()
          endif()
        endforeach()
      endif()
      if(bad)
        string(APPEND _faults "  ${shown}: includes ${header} (${bad})\n")
      endif()
    endforeach()
  endforeach()
  set(_faults "${_faults}" PARENT_SCOPE)
endfunction()

set(_gui "^(wx|gtk|gdk|X11)/")
check(app/layout "the layout depends on nothing of ours" "^app/(text|settings|stack|calls)/" "^platform/" "^codecs/")
# Of the platform layer, the window toolkit's start calls the toolkit's
# display library, and nothing else of the toolkit.
set(EXCEPT platform/ToolkitEnvironment.cpp)
check(platform "the platform layer uses nothing of the application or the codecs" "^app/" "^codecs/" ${_gui})
set(EXCEPT "")
check(platform/ToolkitEnvironment.cpp "the toolkit's start uses the display library alone" "^app/" "^codecs/"
      "^(wx|gtk|X11)/")
check(codecs "the codecs use nothing of the application" "^app/" ${_gui})
check(codecs/silk_codec "the SILK codec depends on nothing of ours" "^platform/" "^codecs/[^/]+$")
foreach(core app/layout app/text app/settings app/stack app/calls)
  check(${core} "the core has no window" ${_gui} "^app/(windows|controls)/" "^resources/" "^app/[^/]+$")
endforeach()
# Inside the core: text is used by settings, settings by stack, stack by calls.
check(app/text "the text helpers are the core's lowest layer" "^app/(settings|stack|calls|layout)/")
check(app/settings "the settings use only the text helpers of the core" "^app/(stack|calls|layout)/")
check(app/stack "the stack does not use the call handling" "^app/(calls|layout)/")
check(app/calls "the call handling uses no window geometry" "^app/layout/")

if(_faults)
  message(FATAL_ERROR "Includes across the layers the wrong way:\n${_faults}")
endif()
