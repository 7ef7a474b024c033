# Imports the pjproject that scripts/pjproject.sh built, as pjproject::pjproject.
# PJPROJECT_PREFIX names its install prefix. The libraries are static, so the
# link line comes from pkg-config --static.
set(PJPROJECT_PREFIX "" CACHE PATH "Install prefix of the pjproject build")
if(NOT PJPROJECT_PREFIX)
  message(FATAL_ERROR "PJPROJECT_PREFIX is not set: run scripts/bootstrap.sh and pass the prefix it prints")
endif()
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${PJPROJECT_PREFIX}/lib/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs libpjproject
                OUTPUT_VARIABLE _pj_libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _pj_rc)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --cflags-only-other libpjproject
                OUTPUT_VARIABLE _pj_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _pj_rc EQUAL 0)
  message(FATAL_ERROR "pkg-config cannot find libpjproject under ${PJPROJECT_PREFIX}")
endif()
separate_arguments(_pj_libs UNIX_COMMAND "${_pj_libs}")
separate_arguments(_pj_cflags UNIX_COMMAND "${_pj_cflags}")
add_library(pjproject::pjproject INTERFACE IMPORTED GLOBAL)
target_include_directories(pjproject::pjproject SYSTEM INTERFACE "${PJPROJECT_PREFIX}/include")
target_compile_options(pjproject::pjproject INTERFACE ${_pj_cflags})
target_link_libraries(pjproject::pjproject INTERFACE ${_pj_libs})
