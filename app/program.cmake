# The parlevox program: the application object, the main window and the other
# windows, the controls and the built-in resources, over parlevox_core.
find_package(wxWidgets REQUIRED COMPONENTS core base)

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
target_include_directories(parlevox PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(parlevox SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(parlevox PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(parlevox PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(parlevox PRIVATE parlevox_core ${wxWidgets_LIBRARIES})
# The codec registration is an object library: its objects go into the
# program, so the stack's audio codec registration is ours.
if(TARGET parlevox_codec_registration)
  target_link_libraries(parlevox PRIVATE parlevox_codec_registration parlevox_codecs)
elseif(TARGET parlevox_codecs)
  target_link_libraries(parlevox PRIVATE parlevox_codecs)
endif()
