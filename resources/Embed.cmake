# Turns the PNG files of resources/icons/ (named icon<ID>_<SIZE>.png) into one
# C++ source that FindIconImages serves them from.
# Usage: include with EMBED_ICON_DIR and EMBED_OUTPUT set.
file(GLOB _icons ${EMBED_ICON_DIR}/icon*_*.png)
list(SORT _icons)
set(_body "// Generated from resources/icons; do not edit.\n#include \"resources/Resources.h\"\n\n#include <algorithm>\n\nnamespace {\n")
set(_table "")
set(_n 0)
foreach(_icon ${_icons})
  get_filename_component(_name ${_icon} NAME_WE)
  string(REGEX MATCH "^icon([0-9]+)_([0-9]+)$" _match ${_name})
  if(NOT _match)
    continue()
  endif()
  set(_id ${CMAKE_MATCH_1})
  set(_size ${CMAKE_MATCH_2})
  file(READ ${_icon} _hex HEX)
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _len "${_hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _body "const unsigned char image${_n}[] = {${_bytes}};\n")
  string(APPEND _table "    {${_id}, ${_size}, image${_n}, ${_len}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
string(APPEND _body "\n} // namespace\n\nstd::vector<ImageResource> FindIconImages(int id)\n{\n"
  "    static const ImageResource all[] = {\n${_table}        {0, 0, nullptr, 0}};\n"
  "    std::vector<ImageResource> found;\n"
  "    for (const ImageResource &r : all)\n"
  "        if (r.data != nullptr && r.id == id)\n"
  "            found.push_back(r);\n"
  "    std::sort(found.begin(), found.end(),\n"
  "              [](const ImageResource &a, const ImageResource &b) { return a.size < b.size; });\n"
  "    return found;\n}\n")
file(WRITE ${EMBED_OUTPUT}.tmp "${_body}")
configure_file(${EMBED_OUTPUT}.tmp ${EMBED_OUTPUT} COPYONLY)
