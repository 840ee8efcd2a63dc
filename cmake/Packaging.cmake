# What `cmake --install` lays out beside the program, and the Debian package
# (`cpack -G DEB` in the build folder).
#
#   bin/tarnvex
#   lib/zorbel-control/zorbel-sound.so, zorbel-logind.so, zorbel-pgstore.so
#                                                         (loaded at first use)
#   share/applications/zorbel-control.desktop
#   share/icons/hicolor/<N>x<N>/apps/zorbel-control.png
#   share/zorbel-control/zorbel-control-autostart.desktop
#   share/zorbel-control/zorbel-control-schema.sql
#   share/man/man1/tarnvex.1.gz

set(ZC_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZC_DATA_DIR ${CMAKE_BINARY_DIR}/packaging)
set(ZC_ICON_SIZES 16 22 24 32 48 64 128 256)

# The icons and the autostart template come from the program's own code.
add_executable(zc_packaging_data ${ZC_PACKAGING_DIR}/make_data.cpp)
target_link_libraries(zc_packaging_data PRIVATE zc_tray zc_platform_core Qt6::Gui)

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

add_custom_target(zc_packaging_files ALL DEPENDS ${data_files} ${ZC_DATA_DIR}/tarnvex.1.gz)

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
include(CPack)
