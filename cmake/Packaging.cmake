# What `cmake --install` lays out beside the program, and the Debian package
# (`cpack -G DEB` in the build folder).
#
#   bin/tarnvex
#   lib/zorbel-control/zorbel-sound.so, zorbel-logind.so, zorbel-pgstore.so,
#                      zorbel-crypto.so                   (loaded at first use)
#   share/applications/zorbel-control.desktop
#   share/icons/hicolor/<N>x<N>/apps/zorbel-control.png
#   share/zorbel-control/zorbel-control-autostart.desktop
#   share/zorbel-control/zorbel-control-schema.sql
#   share/man/man1/tarnvex.1.gz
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
#   share/man/man8/zorbel-controld.8.gz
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
add_custom_command(OUTPUT ${ZC_DATA_DIR}/tarnvex.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZC_DATA_DIR}
    COMMAND ${ZC_GZIP} -9 -n -c ${ZC_PACKAGING_DIR}/tarnvex.1 > ${ZC_DATA_DIR}/tarnvex.1.gz
    DEPENDS ${ZC_PACKAGING_DIR}/tarnvex.1
    COMMENT "Compressing the manual page"
    VERBATIM)

add_custom_command(OUTPUT ${ZC_DATA_DIR}/zorbel-controld.8.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZC_DATA_DIR}
    COMMAND ${ZC_GZIP} -9 -n -c ${ZC_PACKAGING_DIR}/zorbel-controld.8 > ${ZC_DATA_DIR}/zorbel-controld.8.gz
    DEPENDS ${ZC_PACKAGING_DIR}/zorbel-controld.8
    COMMENT "Compressing the service's manual page"
    VERBATIM)

add_custom_target(zc_packaging_files ALL
    DEPENDS ${data_files} ${ZC_DATA_DIR}/tarnvex.1.gz ${ZC_DATA_DIR}/zorbel-controld.8.gz)

install(FILES ${ZC_PACKAGING_DIR}/zorbel-control.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS ZC_ICON_SIZES)
    install(FILES ${ZC_DATA_DIR}/icons/hicolor/${size}x${size}/apps/zorbel-control.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZC_DATA_DIR}/zorbel-control-autostart.desktop
              ${ZC_PACKAGING_DIR}/zorbel-control-schema.sql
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
# The configuration belongs to the machine, in /etc whatever the prefix; in
# the package it is a conffile, kept on upgrades when the administrator
# changed it.
install(FILES ${ZC_PACKAGING_DIR}/controld.conf DESTINATION /etc/zorbel-control)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorbel-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorbel Control")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "logon screen and time allowances for a shared desktop computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorbel Control keeps a shared X11 desktop locked until someone logs on with an
account of its own, gives every account a time allowance with a daily, weekly
or monthly reset, warns before the time runs out and then brings the logon
screen back, reboots, powers off or ends the session. Logons, logoffs,
time-outs and the programs a user starts are written to log files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zorbel Control <support@zorbel-control.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The time-out actions talk to logind; the xcb platform plugin comes with
# the Qt libraries. The modules' libraries (Qt Multimedia, Qt DBus, libpq)
# are found by dpkg-shlibdeps like the program's own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
# The service's user, state folder and start (packaging/debian), and the
# configuration file kept as the administrator left it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZC_PACKAGING_DIR}/debian/postinst
    ${ZC_PACKAGING_DIR}/debian/prerm
    ${ZC_PACKAGING_DIR}/debian/postrm
    ${ZC_PACKAGING_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
