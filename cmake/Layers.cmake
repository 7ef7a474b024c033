# The layers of the tree as build targets, each with an include root of its
# own. A root is a folder in the build tree that holds links to the source
# folders (or headers) of one layer under their usual names, so that
# "app/calls/CallTab.h" is found only by a target that links the calls layer.
# A source that includes a header of a layer it does not link fails to build.
#
# Layers, lowest first; each may use only those before it:
#   platform                 Linux stand-ins for the Windows facilities
#   silk, codecs             the SILK codec and the codec adapters (no app/)
#   layout                   window geometry as plain arithmetic (nothing of ours)
#   core                     app/text, then app/settings, app/stack, app/calls
#   windows and program      app/ (start-up, main window), app/windows, app/controls, resources
set(PARLEVOX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# parlevox_include_root(TARGET SCOPE NAME path...)
# Makes the root NAME with a link to each source path (relative to the top of
# the tree, a folder or a file) and gives it to TARGET with SCOPE.
function(parlevox_include_root target scope name)
  set(root ${PARLEVOX_INCLUDE_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The include rules the roots cannot express on their own (headers of the
# system: wx, GTK, X11; paths that climb out of a folder) are checked by
# cmake/CheckLayerIncludes.cmake on every build, before the libraries compile.
set(_layer_check_stamp ${CMAKE_BINARY_DIR}/layer_includes.stamp)
file(GLOB_RECURSE _layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
  ${PROJECT_SOURCE_DIR}/codecs/*.cpp ${PROJECT_SOURCE_DIR}/codecs/*.h
  ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h)
add_custom_command(OUTPUT ${_layer_check_stamp}
  COMMAND ${CMAKE_COMMAND} -DTOP=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_layer_check_stamp}
  DEPENDS ${_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
  COMMENT "Checking the includes of each layer"
  VERBATIM)
add_custom_target(parlevox_layer_check ALL DEPENDS ${_layer_check_stamp})
