# The Debian packages, one per install component (see CsosnInstall.cmake); scripts/package
# builds them. Dependencies come from the shared libraries (dpkg-shlibdeps), plus the Qt
# plugins that are loaded at run time and so appear in no library's needs.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME csosn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common server host)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CSOSN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries of the other packages, for dpkg-shlibdeps to resolve them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME csosn-common)
set(CPACK_COMPONENT_COMMON_DESCRIPTION "CSOSN maintenance: shared data library
Record sets, fields, edit masks, data packets and the record layouts
shared by the CSOSN application server and the CSOSN desktop host.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME csosn-server)
set(CPACK_COMPONENT_SERVER_DEPENDS common)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
# The settings file is the administrator's (a conffile); the maintainer scripts create the
# service's user and tell systemd of the unit.
set(_csosn_server_control ${CMAKE_BINARY_DIR}/dist/csosn-server-control)
file(MAKE_DIRECTORY ${_csosn_server_control})
foreach(script conffiles postinst postrm)
  file(COPY_FILE ${CMAKE_SOURCE_DIR}/dist/csosn-server.${script} ${_csosn_server_control}/${script})
endforeach()
file(CHMOD ${_csosn_server_control}/postinst ${_csosn_server_control}/postrm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${_csosn_server_control}/conffiles ${_csosn_server_control}/postinst
    ${_csosn_server_control}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "CSOSN maintenance: application server
Serves the CSOSN assignments of companies under the Simples Nacional
regime to the CSOSN desktop host as JSON-RPC over HTTP, stored in SQLite
or PostgreSQL, and runs as a systemd service.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME csosn-host)
set(CPACK_COMPONENT_HOST_DEPENDS common)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, libqt6svg6")
# Qt's own dialogs and menus in Portuguese; without it they show in English.
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Its settings file is the administrator's (a conffile).
set(_csosn_host_control ${CMAKE_BINARY_DIR}/dist/csosn-host-control)
file(MAKE_DIRECTORY ${_csosn_host_control})
file(COPY_FILE ${CMAKE_SOURCE_DIR}/dist/csosn-host.conffiles ${_csosn_host_control}/conffiles)
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA ${_csosn_host_control}/conffiles)
set(CPACK_COMPONENT_HOST_DESCRIPTION "CSOSN maintenance: desktop host and screen
The desktop application in which clerks maintain the CSOSN assignments
of companies under the Simples Nacional regime, talking to the CSOSN
application server.")

include(CPack)
