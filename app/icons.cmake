# quillon_stored_icons: the four 16x16 menu icons that are built into the
# program, as PNG bytes. The arrays are made from the committed PNGs in assets/
# (drawn by assets/make-icons.py) when CMake runs; a changed PNG makes the next
# build run CMake again. Needs no Qt, so the non-GUI builds can test it too.
if(TARGET quillon_stored_icons)
  return()
endif()

# Writes `output`, a C++ fragment with one constexpr byte array per PNG:
# kStoredIcon0 ... kStoredIcon3, in the order given.
function(quillon_write_stored_icon_data output)
  set(content "// Made by app/icons.cmake from the PNGs in assets/; do not edit.\n")
  set(index 0)
  foreach(png IN LISTS ARGN)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
    file(READ ${png} hex HEX)
    string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND content "constexpr uint8_t kStoredIcon${index}[] = {\n${bytes}\n};\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY)
endfunction()

quillon_write_stored_icon_data(
  ${CMAKE_CURRENT_BINARY_DIR}/generated/app/stored_icon_data.inc
  ${PROJECT_SOURCE_DIR}/assets/new-page.png
  ${PROJECT_SOURCE_DIR}/assets/color-background.png
  ${PROJECT_SOURCE_DIR}/assets/quit.png
  ${PROJECT_SOURCE_DIR}/assets/about.png)

add_library(quillon_stored_icons STATIC ${PROJECT_SOURCE_DIR}/app/stored_icons.cc)
target_include_directories(quillon_stored_icons
  PUBLIC ${PROJECT_SOURCE_DIR}
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
