# What `cmake --install` lays out beside the program, and the Debian packages
# (`cpack -G DEB` in the build folder). Three install components, one
# package each:
#
#   main        zorbel-control: the program, the service and everything below
#               that is not named in the other two
#   postgresql  zorbel-control-postgresql: MODULES/zorbel-pgstore.so (libpq)
#   sound       zorbel-control-sound: MODULES/zorbel-sound.so (Qt Multimedia)
#
# where MODULES is lib/<architecture>/zorbel-control on a multiarch system,
# lib/zorbel-control elsewhere (ZC_INSTALL_MODULE_DIR).
#
#   bin/tarnvex
#   MODULES/zorbel-logind.so, zorbel-crypto.so   (loaded at first use, as the
#                                                 two above)
#   share/applications/zorbel-control.desktop
#   share/metainfo/org.zorbel.Control.metainfo.xml  (for software centres)
#   share/icons/hicolor/<N>x<N>/apps/zorbel-control.png
#   share/zorbel-control/zorbel-control-autostart.desktop
#   share/zorbel-control/zorbel-control-schema.sql
#   share/zorbel-control/zorbel-controld-postgresql.conf  (the service's drop-in
#                                          for a store on a server: its address)
#   share/man/man1/tarnvex.1.gz
#   share/doc/<package>/copyright, changelog.gz  (each package)
#   share/lintian/overrides/zorbel-control
#
# and for the enforcement service zorbel-controld (its program is installed
# by src/service), where systemd, the system bus and polkit look for them
# when the prefix is /usr, as in the package:
#
#   lib/systemd/system/zorbel-controld.service
#   lib/sysusers.d/zorbel-control.conf     (the system user zorbel-control)
#   lib/tmpfiles.d/zorbel-control.conf     (the state folder, 0700; the log folder, 0755)
#   share/dbus-1/system.d/org.zorbel.Control1.conf        (who may own and call it)
#   share/dbus-1/system-services/org.zorbel.Control1.service  (bus activation)
#   share/polkit-1/rules.d/50-zorbel-controld.rules       (reboot, power off,
#                                                           end sessions)
#   share/polkit-1/actions/org.zorbel.control.policy      (who may use zorbelctl)
#   share/man/man8/zorbel-controld.8.gz
#   bin/zorbelctl (installed by src/ctl), share/man/man1/zorbelctl.1.gz
#   /etc/zorbel-control/controld.conf      (which accounts are controlled)

set(ZC_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZC_DATA_DIR ${CMAKE_BINARY_DIR}/packaging)
set(ZC_ICON_SIZES 16 22 24 32 48 64 128 256)

# The icons and the autostart template come from the program's own code.
add_executable(zc_packaging_data ${ZC_PACKAGING_DIR}/make_data.cpp)
target_link_libraries(zc_packaging_data PRIVATE zc_tray zc_system Qt6::Gui)

set(data_files ${ZC_DATA_DIR}/zorbel-control-autostart.desktop)
foreach(size IN LISTS ZC_ICON_SIZES)
    list(APPEND data_files ${ZC_DATA_DIR}/icons/hicolor/${size}x${size}/apps/zorbel-control.png)
endforeach()
add_custom_command(OUTPUT ${data_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:zc_packaging_data> ${ZC_DATA_DIR} ${ZC_ICON_SIZES}
    DEPENDS zc_packaging_data
    COMMENT "Drawing the icons and writing the autostart template"
    VERBATIM)

find_program(ZC_GZIP gzip REQUIRED)
# gzip -n: no name and no time stamp, so that the same sources give the same
# package.
function(zc_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ZC_DATA_DIR}
        COMMAND ${ZC_GZIP} -9 -n -c ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
endfunction()
zc_gzip(${ZC_PACKAGING_DIR}/tarnvex.1 ${ZC_DATA_DIR}/tarnvex.1.gz)
zc_gzip(${ZC_PACKAGING_DIR}/zorbel-controld.8 ${ZC_DATA_DIR}/zorbel-controld.8.gz)
zc_gzip(${ZC_PACKAGING_DIR}/debian/changelog ${ZC_DATA_DIR}/changelog.gz)

# The changelog's newest entry is the version the packages carry.
file(STRINGS ${ZC_PACKAGING_DIR}/debian/changelog ZC_CHANGELOG_TOP LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZC_PACKAGING_DIR}/debian/changelog)
if(NOT ZC_CHANGELOG_TOP MATCHES "^zorbel-control \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog begins with \"${ZC_CHANGELOG_TOP}\": "
                        "its newest entry must be for version ${PROJECT_VERSION}")
endif()

add_custom_command(OUTPUT ${ZC_DATA_DIR}/zorbelctl.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZC_DATA_DIR}
    COMMAND ${ZC_GZIP} -9 -n -c ${ZC_PACKAGING_DIR}/zorbelctl.1 > ${ZC_DATA_DIR}/zorbelctl.1.gz
    DEPENDS ${ZC_PACKAGING_DIR}/zorbelctl.1
    COMMENT "Compressing the administration command's manual page"
    VERBATIM)

add_custom_target(zc_packaging_files ALL
    DEPENDS ${data_files} ${ZC_DATA_DIR}/tarnvex.1.gz ${ZC_DATA_DIR}/zorbel-controld.8.gz
            ${ZC_DATA_DIR}/changelog.gz ${ZC_DATA_DIR}/zorbelctl.1.gz)

# The modules, each in the package that brings its libraries.
install(TARGETS zorbel-crypto zorbel-logind LIBRARY DESTINATION ${ZC_INSTALL_MODULE_DIR})
install(TARGETS zorbel-pgstore LIBRARY DESTINATION ${ZC_INSTALL_MODULE_DIR} COMPONENT postgresql)
install(TARGETS zorbel-sound LIBRARY DESTINATION ${ZC_INSTALL_MODULE_DIR} COMPONENT sound)

# lintian's findings that are right for this package, each with its reason.
install(FILES ${ZC_PACKAGING_DIR}/debian/zorbel-control.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zorbel-control)
install(FILES ${ZC_PACKAGING_DIR}/debian/zorbel-control-postgresql.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zorbel-control-postgresql
        COMPONENT postgresql)

# Every package carries the licence and the changelog.
foreach(component IN ITEMS main postgresql sound)
    set(package zorbel-control)
    if(NOT component STREQUAL main)
        set(package zorbel-control-${component})
    endif()
    install(FILES ${ZC_PACKAGING_DIR}/debian/copyright ${ZC_DATA_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

install(FILES ${ZC_PACKAGING_DIR}/zorbel-control.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZC_PACKAGING_DIR}/org.zorbel.Control.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ZC_ICON_SIZES)
    install(FILES ${ZC_DATA_DIR}/icons/hicolor/${size}x${size}/apps/zorbel-control.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZC_DATA_DIR}/zorbel-control-autostart.desktop
              ${ZC_PACKAGING_DIR}/zorbel-control-schema.sql
              ${ZC_PACKAGING_DIR}/zorbel-controld-postgresql.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zorbel-control)
install(FILES ${ZC_DATA_DIR}/tarnvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${ZC_PACKAGING_DIR}/zorbel-controld.service
        DESTINATION lib/systemd/system)
install(FILES ${ZC_PACKAGING_DIR}/zorbel-control.sysusers
        DESTINATION lib/sysusers.d RENAME zorbel-control.conf)
install(FILES ${ZC_PACKAGING_DIR}/zorbel-control.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME zorbel-control.conf)
install(FILES ${ZC_PACKAGING_DIR}/org.zorbel.Control1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
install(FILES ${ZC_PACKAGING_DIR}/org.zorbel.Control1.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
install(FILES ${ZC_PACKAGING_DIR}/50-zorbel-controld.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d)
install(FILES ${ZC_DATA_DIR}/zorbel-controld.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${ZC_PACKAGING_DIR}/org.zorbel.control.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${ZC_DATA_DIR}/zorbelctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The configuration belongs to the machine, in /etc whatever the prefix; in
# the package it is a conffile, kept on upgrades when the administrator
# changed it.
install(FILES ${ZC_PACKAGING_DIR}/controld.conf DESTINATION /etc/zorbel-control)

# The Debian packages, from one source: the program and the service, and
# the two modules whose libraries only some machines need. The program
# loads a module at its first use and says which package to install when
# it is missing.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main postgresql sound)
set(CPACK_PACKAGE_NAME zorbel-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorbel Control")
# Each package's summary is the first line of its description below. CPack
# puts a summary of its own in front of it unless that summary is CPack's
# default, which this is.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zorbel-control)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zorbel Control <support@zorbel-control.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each package's files link, found by dpkg-shlibdeps
# (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zorbel-control)
set(CPACK_DEBIAN_MAIN_DESCRIPTION
    "logon screen and time allowances for a shared desktop computer
Zorbel Control keeps a shared X11 desktop locked until someone logs on with an
account of its own, gives every account a time allowance with a daily, weekly
or monthly reset, warns before the time runs out and then brings the logon
screen back, reboots, powers off or ends the session. Logons, logoffs,
time-outs and the programs a user starts are written to log files.
.
The enforcement service zorbel-controld keeps the store and the count out of
the desktop user's reach.")
# The time-out actions talk to logind; the xcb platform plugin comes with
# the Qt libraries.
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS
    "systemd, zorbel-control-postgresql (= ${PROJECT_VERSION}), zorbel-control-sound (= ${PROJECT_VERSION})")
# The service's user, folders and start (packaging/debian), and the
# configuration file kept as the administrator left it.
set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA
    ${ZC_PACKAGING_DIR}/debian/postinst
    ${ZC_PACKAGING_DIR}/debian/prerm
    ${ZC_PACKAGING_DIR}/debian/postrm
    ${ZC_PACKAGING_DIR}/debian/conffiles)

set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_NAME zorbel-control-postgresql)
set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "zorbel-control (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_POSTGRESQL_DESCRIPTION
    "Zorbel Control's settings store on a PostgreSQL server
The module by which Zorbel Control keeps its accounts and settings in a
PostgreSQL database, so that every seat of a room works from the same
accounts (tarnvex --store postgresql://...). It brings libpq, which the
program loads only for such a store.")

set(CPACK_DEBIAN_SOUND_PACKAGE_NAME zorbel-control-sound)
set(CPACK_DEBIAN_SOUND_PACKAGE_DEPENDS "zorbel-control (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SOUND_DESCRIPTION
    "Zorbel Control's sounds
The module by which Zorbel Control plays the sounds of its logons, warnings
and time-outs, through Qt Multimedia. Without it the program plays none.")
include(CPack)
