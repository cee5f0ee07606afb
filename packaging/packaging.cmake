# Installation and the Debian packages (CPack): mqa08000-common (the core
# library both ends link), mqa08000-client (shell, host framework, screen
# packages) and mqa08000-server (appserver and its service).
# Configure with -DCMAKE_INSTALL_PREFIX=/usr and run the "package" target;
# scripts/package.sh does both.
include(GNUInstallDirs)

set(MQA_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/mqa08000)
set(MQA_INSTALL_MODULESDIR ${MQA_PRIVATE_LIBDIR}/modules)
file(RELATIVE_PATH _bin_to_lib /${CMAKE_INSTALL_BINDIR} /${MQA_PRIVATE_LIBDIR})

# Private libraries live in their own folder, found through RUNPATH.
set_target_properties(mqashell appserver PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
set_target_properties(hostcore mqacontract hostdb hostnet hostwidgets hostforms hostruntime hostreport
    PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(Pkg_mqa08000 PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS hostcore mqacontract LIBRARY DESTINATION ${MQA_PRIVATE_LIBDIR} COMPONENT common)
install(TARGETS hostdb hostnet hostwidgets hostforms hostruntime hostreport
    LIBRARY DESTINATION ${MQA_PRIVATE_LIBDIR} COMPONENT client)
install(TARGETS Pkg_mqa08000 LIBRARY DESTINATION ${MQA_INSTALL_MODULESDIR} COMPONENT client)
install(TARGETS mqashell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
set(MQA_FULL_MODULESDIR ${CMAKE_INSTALL_FULL_LIBDIR}/mqa08000/modules)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mqashell.ini.in ${CMAKE_BINARY_DIR}/mqashell.ini @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/mqashell.ini
    DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/mqa08000 COMPONENT client)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mqa08000.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mqa08000.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)

install(TARGETS appserver RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/server/schema/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mqa08000/schema COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/../mqa08000-server COMPONENT server)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/appserver.ini
    DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/mqa08000 COMPONENT server)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mqa08000-appserver.service
    ${CMAKE_CURRENT_LIST_DIR}/mqa08000-snapshot@.service
    ${CMAKE_CURRENT_LIST_DIR}/mqa08000-snapshot@.timer
    DESTINATION lib/systemd/system COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mqa08000)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Equipe MQA08000 <mqa08000@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Análise crítica de projetos")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/modules)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME mqa08000-common)
set(CPACK_COMPONENT_COMMON_DESCRIPTION "Análise crítica de projetos: biblioteca comum")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME mqa08000-client)
set(CPACK_COMPONENT_CLIENT_DEPENDS common)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "Análise crítica de projetos: cliente (mqashell e telas)")
# Loaded at run time, so no linker dependency names them.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME mqa08000-server)
set(CPACK_COMPONENT_SERVER_DEPENDS common)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Análise crítica de projetos: servidor de aplicação")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, adduser")
# Firebird is the third database, for those who run one.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libqt6sql6-ibase")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "libqt6sql6-ibase")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/server/postinst
    ${CMAKE_CURRENT_LIST_DIR}/server/prerm
    ${CMAKE_CURRENT_LIST_DIR}/server/postrm
    ${CMAKE_CURRENT_LIST_DIR}/server/conffiles)
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/client/conffiles)

include(CPack)
