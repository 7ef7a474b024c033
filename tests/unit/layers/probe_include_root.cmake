# A source of one layer that includes a header of its own layer compiles; one
# that includes a header of a layer it must not use does not find it.
# Usage: cmake -DCXX=<compiler> -DDIRS=<include dirs joined by |> -DALLOWED=<header>
#              -DREFUSED=<header> -DWORK=<folder> -P probe_include_root.cmake
string(REPLACE "|" ";" dirs "${DIRS}")
set(flags -std=c++17 -fsyntax-only)
foreach(d IN LISTS dirs)
  list(APPEND flags -I${d})
endforeach()
file(MAKE_DIRECTORY ${WORK})
string(MAKE_C_IDENTIFIER "${REFUSED}" stem)

file(WRITE ${WORK}/${stem}_allowed.cpp "#include \"${ALLOWED}\"\n")
execute_process(COMMAND ${CXX} ${flags} ${WORK}/${stem}_allowed.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ALLOWED} does not compile through the layer's roots:\n${out}")
endif()

file(WRITE ${WORK}/${stem}_refused.cpp "#include \"${ALLOWED}\"\n#include \"${REFUSED}\"\n")
execute_process(COMMAND ${CXX} ${flags} ${WORK}/${stem}_refused.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "${REFUSED}: No such file")
  message(FATAL_ERROR "${REFUSED} is reachable through the layer's roots:\n${out}")
endif()
