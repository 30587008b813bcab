# quillon_install_man_page(TARGET PAGE): installs the troff page PAGE (in
# packaging/, e.g. quillon-strip.1) into its section of share/man, gzipped
# with neither name nor time stamp so that the bytes do not depend on when it
# was built. Building TARGET builds the gzipped page too.
find_program(QUILLON_GZIP gzip REQUIRED)

function(quillon_install_man_page target page)
  set(source ${PROJECT_SOURCE_DIR}/packaging/${page})
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  string(REGEX MATCH "[0-9]$" section ${page})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QUILLON_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  add_custom_target(${target}_man_page DEPENDS ${copy}.gz)
  add_dependencies(${target} ${target}_man_page)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
