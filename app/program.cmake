# The parlevox program: the application object, the main window and the other
# windows, the controls and the built-in resources, over parlevox_core.
find_package(wxWidgets REQUIRED COMPONENTS core base)

# The headers of the windows layer: the program's own folder (one by one, as
# its sub-folders are the core's), the windows, the controls and the resources.
add_library(parlevox_window_headers INTERFACE)
file(GLOB _program_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
parlevox_include_root(parlevox_window_headers INTERFACE program
  ${_program_headers} app/windows app/controls resources)
# The toolkit the window library runs on, GTK with GDK, ATK and GLib, through
# its own headers: the windows and the controls call it where the window
# library offers nothing (windows/ToolkitCalls.h, controls/AccessibleObject.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)

set(PARLEVOX_ICONS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/resources_icons.cpp)
file(GLOB _parlevox_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/*.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_parlevox_icons} ${PROJECT_SOURCE_DIR}/resources/Embed.cmake)
set(EMBED_ICON_DIR ${PROJECT_SOURCE_DIR}/resources/icons)
set(EMBED_OUTPUT ${PARLEVOX_ICONS_SOURCE})
include(${PROJECT_SOURCE_DIR}/resources/Embed.cmake)

file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/controls/*.cpp
  ${PROJECT_SOURCE_DIR}/resources/*.cpp)
add_executable(parlevox ${PROGRAM_SOURCES} ${PARLEVOX_ICONS_SOURCE})
target_include_directories(parlevox SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(parlevox PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(parlevox PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(parlevox PRIVATE parlevox_window_headers parlevox_layout parlevox_core
  parlevox_toolkit_environment ${wxWidgets_LIBRARIES} PkgConfig::GTK3)
# The display's queue is flushed directly at exit (DisplayFlush.cpp), and the
# idle check asks the X server where the pointer is (PointerPosition.cpp).
find_package(X11 REQUIRED)
target_link_libraries(parlevox PRIVATE X11::X11)
# The product's web site, opened by "Visit Website" and the dial pad's logo;
# empty: the menu item is greyed and the logo opens nothing.
set(PARLEVOX_WEBSITE "" CACHE STRING "Web site address opened by Visit Website")
if(NOT "${PARLEVOX_WEBSITE}" MATCHES "^(https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*)?$")
  message(FATAL_ERROR "PARLEVOX_WEBSITE must be an http or https address: '${PARLEVOX_WEBSITE}'")
endif()
target_compile_definitions(parlevox PRIVATE "PARLEVOX_WEBSITE=\"${PARLEVOX_WEBSITE}\"")
# The codec registration is an object library: its objects go into the
# program, so the stack's audio codec registration is ours.
if(TARGET parlevox_codec_registration)
  target_link_libraries(parlevox PRIVATE parlevox_codec_registration parlevox_codecs)
elseif(TARGET parlevox_codecs)
  target_link_libraries(parlevox PRIVATE parlevox_codecs)
endif()

# The event sounds, made at build time beside the program, which looks bare
# sound file names up in its own folder first (an installed program in its
# data folder next). Without sox there are none and the program plays nothing
# for them.
find_program(SOX_PROGRAM sox)
if(SOX_PROGRAM)
  set(_sound_names ringin ringin2 ringout hangup messagein messageout)
  set(_sounds "")
  foreach(_name ${_sound_names})
    list(APPEND _sounds ${CMAKE_CURRENT_BINARY_DIR}/${_name}.wav)
  endforeach()
  add_custom_command(OUTPUT ${_sounds}
    COMMAND ${PROJECT_SOURCE_DIR}/resources/sounds/make_sounds.sh ${SOX_PROGRAM} ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/sounds/make_sounds.sh
    COMMENT "Making the event sounds"
    VERBATIM)
  add_custom_target(parlevox_sounds ALL DEPENDS ${_sounds})
  add_dependencies(parlevox parlevox_sounds)
else()
  message(STATUS "sox not found: the program is built without its event sounds")
endif()

# cmake --install: the program, its desktop entry (with the "Exit" action
# that ends a running instance), its icon at the usual sizes, and in its data
# folder the event sounds and the marker by which the program knows it was
# installed (ProgramEnvironment.h): the installed program finds that folder
# from its own place, as ../share/parlevox, wherever the prefix lies.
include(GNUInstallDirs)
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_DATADIR STREQUAL "share")
  message(FATAL_ERROR "The installed program finds its data in ../share/parlevox: "
          "CMAKE_INSTALL_BINDIR must be bin and CMAKE_INSTALL_DATADIR share")
endif()
install(TARGETS parlevox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/installed
     CONTENT "Parlevox was installed here: the program in ../../bin keeps its settings in the user's folders.\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/parlevox)
if(SOX_PROGRAM)
  install(FILES ${_sounds} DESTINATION ${CMAKE_INSTALL_DATADIR}/parlevox)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/parlevox.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size 16 32 48 64 128 256)
  if(_size LESS_EQUAL 48)
    set(_image ${PROJECT_SOURCE_DIR}/resources/icons/icon128_${_size}.png)
  else()
    set(_image ${PROJECT_SOURCE_DIR}/resources/desktop/parlevox_${_size}.png)
  endif()
  install(FILES ${_image} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME parlevox.png)
endforeach()
