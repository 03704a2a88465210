# What `cmake --install` puts where, and the Debian packages CPack makes of it.
#
# Programs go to bin; the shared libraries and the screen's package go to the private folder
# lib/csosn, found through a relative run path, so the tree works wherever it is unpacked.
# Only the programs and what they load are installed: no tests, test packages or benchmarks.
# Three packages: csosn-server (the application server and its service), csosn-host (the
# desktop host and the screen's package) and csosn-common (the data library both link, so
# that both packages can be installed on one machine).
# CSOSN_INSTALL_PRIVATE_LIBDIR and CSOSN_BIN_TO_PRIVATE_LIBDIR come from the top CMakeLists.

set(_csosn_libraries_common csosn_data csosn_contracts)
set(_csosn_libraries_server csosn_server)
set(_csosn_libraries_host csosn_ui csosn_common csosn_stdform csosn_host csosn)

foreach(component common server host)
  foreach(lib ${_csosn_libraries_${component}})
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${lib} LIBRARY DESTINATION ${CSOSN_INSTALL_PRIVATE_LIBDIR}
            COMPONENT ${component} NAMELINK_SKIP)
  endforeach()
endforeach()

foreach(program csosn-server csosn-host)
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${CSOSN_BIN_TO_PRIVATE_LIBDIR}")
endforeach()
install(TARGETS csosn-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS csosn-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)

# Each package's copyright file and change log, where Debian tools look for them.
foreach(component common server host)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/csosn-${component})
  set(PKG csosn-${component})
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER "${CSOSN_PACKAGE_MAINTAINER}")
  configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${CMAKE_BINARY_DIR}/dist/${PKG}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/dist/${PKG}/changelog)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${CMAKE_BINARY_DIR}/dist/${PKG}/changelog.gz
          DESTINATION ${doc} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/docs/protocol.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/csosn-server COMPONENT server)

# A manual page for each program, made from its own --help by help2man (when it is there; the
# packaging script installs it).
find_program(CSOSN_HELP2MAN help2man)
if(CSOSN_HELP2MAN)
  foreach(program csosn-server csosn-host)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${CSOSN_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DSECTIONS=${CMAKE_SOURCE_DIR}/dist/${program}.h2m -DOUTPUT=${page}
              -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/dist/${program}.h2m
              ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      VERBATIM)
    list(APPEND _csosn_man_pages ${page}.gz)
    string(REPLACE "csosn-" "" component ${program})  # the program's own package
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(csosn_man_pages ALL DEPENDS ${_csosn_man_pages})
else()
  message(STATUS "help2man not found: no manual pages")
endif()

# The server as a systemd service: its unit, its system user, its settings file.
set(CSOSN_SERVER_CONF ${CMAKE_INSTALL_FULL_SYSCONFDIR}/csosn/server.conf)
configure_file(${CMAKE_SOURCE_DIR}/dist/csosn-server.service.in
               ${CMAKE_BINARY_DIR}/dist/csosn-server.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/csosn-server.service
        DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/dist/csosn-server.sysusers
        DESTINATION lib/sysusers.d RENAME csosn-server.conf COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/dist/server.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/csosn
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT server)

# The host on the desktop: its settings file, its menu entry and its icon.
install(FILES ${CMAKE_SOURCE_DIR}/dist/host.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/csosn COMPONENT host)
install(FILES ${CMAKE_SOURCE_DIR}/dist/csosn-host.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT host)
install(FILES ${CMAKE_SOURCE_DIR}/dist/csosn.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT host)
