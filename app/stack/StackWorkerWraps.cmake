# Checks at configure time what the stack worker's linker wraps of pjlib
# (app/CMakeLists.txt, StackWorker.cpp) rely on, and stops with a message that
# names the condition that does not hold:
#   - every pjproject library is static: the linker sends only the calls it
#     resolves itself to our functions, never those inside a shared library;
#   - pjlib is built with PJ_TIMER_DEBUG: the timer calls are the _dbg ones;
#   - pjlib's I/O queue is the select() one: its poll is what the worker
#     waits in, and its select() goes through pj_sock_select, which is where
#     the worker adds its own wake-up;
#   - pjlib defines every wrapped function under its name.
# Input: PJPROJECT_PREFIX, _pj_libs and _pj_cflags (cmake/Pjproject.cmake) and
# PARLEVOX_STACK_WRAPS, the wrapped functions.

function(_stack_wraps_fail condition detail)
  message(FATAL_ERROR "The stack worker's linker wraps of pjlib (app/stack/StackWorker.cpp) need ${condition}, "
                      "which the pjproject in ${PJPROJECT_PREFIX} does not meet: ${detail}. "
                      "Build pjproject with scripts/pjproject.sh.")
endfunction()

# Static libraries: each pjproject library of the link line is an archive,
# with no shared library beside it that the linker would take instead.
set(_pjlib_archive "")
foreach(_item IN LISTS _pj_libs)
  if(NOT _item MATCHES "^-l(pj.*)$")
    continue()
  endif()
  set(_name "${CMAKE_MATCH_1}")
  set(_archive "${PJPROJECT_PREFIX}/lib/lib${_name}.a")
  file(GLOB _shared "${PJPROJECT_PREFIX}/lib/lib${_name}.so*")
  if(NOT EXISTS "${_archive}")
    _stack_wraps_fail("static pjproject libraries" "there is no ${_archive}")
  endif()
  if(_shared)
    list(GET _shared 0 _shared)
    _stack_wraps_fail("static pjproject libraries" "the linker would take the shared ${_shared} for lib${_name}")
  endif()
  if(_name MATCHES "^pj-")
    set(_pjlib_archive "${_archive}")
  endif()
endforeach()
if(NOT _pjlib_archive)
  _stack_wraps_fail("static pjproject libraries" "the link line names no pjlib (-lpj-...)")
endif()

# The build's settings, as pjlib's installed headers give them.
function(_stack_wraps_header_check condition test)
  set(_source "${CMAKE_CURRENT_BINARY_DIR}/stack_wraps_check.cpp")
  file(WRITE "${_source}" "#include <pj/config.h>\n#if !(${test})\n#error condition\n#endif\nint main() { return 0; }\n")
  try_compile(_holds "${CMAKE_CURRENT_BINARY_DIR}/stack_wraps_check" SOURCES "${_source}"
              COMPILE_DEFINITIONS ${_pj_cflags}
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PJPROJECT_PREFIX}/include"
              OUTPUT_VARIABLE _output)
  if(NOT _holds)
    _stack_wraps_fail("${condition}" "its headers say otherwise (${test} does not hold)")
  endif()
endfunction()
_stack_wraps_header_check("pjlib built with PJ_TIMER_DEBUG" "defined(PJ_TIMER_DEBUG) && PJ_TIMER_DEBUG")
_stack_wraps_header_check("pjlib's select() I/O queue" "PJ_IOQUEUE_IMP == PJ_IOQUEUE_IMP_SELECT")

# What the archive itself holds.
if(NOT CMAKE_NM)
  _stack_wraps_fail("a look into pjlib's archive" "no nm program was found")
endif()
# (GNU nm and LLVM's, which puts a space after the member's name.)
execute_process(COMMAND "${CMAKE_NM}" -A "${_pjlib_archive}" OUTPUT_VARIABLE _symbols ERROR_QUIET
                RESULT_VARIABLE _nm_result)
if(NOT _nm_result EQUAL 0)
  _stack_wraps_fail("a look into pjlib's archive" "${CMAKE_NM} cannot read ${_pjlib_archive}")
endif()
foreach(_fn IN LISTS PARLEVOX_STACK_WRAPS)
  if(NOT _symbols MATCHES ": ?[0-9a-f]+ T ${_fn}\n")
    if(_fn MATCHES "_dbg$")
      _stack_wraps_fail("pjlib built with PJ_TIMER_DEBUG" "pjlib defines no ${_fn}")
    endif()
    _stack_wraps_fail("every wrapped function in pjlib" "pjlib defines no ${_fn}")
  endif()
endforeach()
if(NOT _symbols MATCHES ":ioqueue_select\\.o: ?[0-9a-f]+ T pj_ioqueue_poll\n" OR
   NOT _symbols MATCHES ":ioqueue_select\\.o: +U pj_sock_select\n")
  _stack_wraps_fail("pjlib's select() I/O queue"
                    "pjlib's pj_ioqueue_poll is not the select() queue's, or does not wait through pj_sock_select")
endif()
