# The Debian packages, built by `make package` with CPack, split as Debian would split them:
# `qevctl`, the command line with its man page, completion, systemd units and the fleet example,
# for headless players that need nothing beyond the C++ runtime; and `qev-config`, the window
# with its menu entry, the icon in every size a menu asks for, the AppStream metainfo and its
# man page, which depends on qevctl of the same version. Each package's further dependencies are
# what dpkg-shlibdeps finds its program linked against.
include(GNUInstallDirs)
find_program(QEV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QEV_GZIP gzip REQUIRED)

set(QEV_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(QEV_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(QEV_CLI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qevctl)
set(QEV_UI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qev-config)
set(QEV_ICON ${QEV_PACKAGING_SOURCE}/qev-config.svg)
set(qev_packaging_outputs)

# PNG icons for menus that do not draw SVG, rendered from the one drawing.
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${QEV_PACKAGING_OUT}/icons/${size}x${size}/qev-config.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QEV_PACKAGING_OUT}/icons/${size}x${size}
    COMMAND ${QEV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${QEV_ICON}
    DEPENDS ${QEV_ICON} VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT qev-config)
  list(APPEND qev_packaging_outputs ${png})
endforeach()

# Debian keeps man pages and changelogs compressed, without a time stamp in the gzip header.
function(qev_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "${QEV_GZIP} -9nc \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(qev_packaging_outputs ${qev_packaging_outputs} ${output} PARENT_SCOPE)
endfunction()

# Each program's man page, in the program's package.
foreach(program qev-config qevctl)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} has no man page ${page}")
  endif()
  qev_gzip(${page} ${QEV_PACKAGING_OUT}/${program}.1.gz)
  install(FILES ${QEV_PACKAGING_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${program})
endforeach()

# Every package has its own copyright and changelog in its own documentation folder.
qev_gzip(${QEV_PACKAGING_SOURCE}/changelog ${QEV_PACKAGING_OUT}/changelog.Debian.gz)
foreach(component qevctl qev-config)
  install(FILES ${QEV_PACKAGING_OUT}/changelog.Debian.gz ${QEV_PACKAGING_SOURCE}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()
# The README, with the pictures it shows where its links point from the README's own folder, in
# qevctl's folder, which every install has.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QEV_CLI_DOC_DIR} COMPONENT qevctl)
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png ${PROJECT_SOURCE_DIR}/docs/screenshot-en.png
              ${PROJECT_SOURCE_DIR}/docs/screenshot-windows.png
              ${PROJECT_SOURCE_DIR}/docs/screenshot-windows-en.png
        DESTINATION ${QEV_CLI_DOC_DIR}/docs COMPONENT qevctl)
# The fleet example, as Debian keeps a package's examples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ansible DESTINATION ${QEV_CLI_DOC_DIR}/examples
        COMPONENT qevctl)
install(FILES ${QEV_PACKAGING_SOURCE}/org.example.QevConfig.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT qev-config)

# The alert rules on the health readings, for the operator's Prometheus to load.
install(FILES ${QEV_PACKAGING_SOURCE}/prometheus/qev-alerts.yml DESTINATION /usr/share/qev
        COMPONENT qevctl)

# The clock kept right: a timer and its service, off until the user enables the timer, and
# their settings (the port) in /etc/default, a conffile that upgrades keep as the user left it.
# For several controllers on one host, the same and the health reading as templates whose
# instance is the port, each off until an instance is enabled.
install(FILES ${QEV_PACKAGING_SOURCE}/systemd/qev-sync-time.service
              ${QEV_PACKAGING_SOURCE}/systemd/qev-sync-time.timer
              ${QEV_PACKAGING_SOURCE}/systemd/qev-sync-time@.service
              ${QEV_PACKAGING_SOURCE}/systemd/qev-sync-time@.timer
              ${QEV_PACKAGING_SOURCE}/systemd/qev-health@.service
              ${QEV_PACKAGING_SOURCE}/systemd/qev-health@.timer
        DESTINATION /lib/systemd/system COMPONENT qevctl)
install(FILES ${QEV_PACKAGING_SOURCE}/qev-sync-time.default DESTINATION /etc/default
        RENAME qev-sync-time COMPONENT qevctl)
# The maintainer scripts track the timers' enablement with deb-systemd-helper, stop them on
# remove and remove their links and state on purge.
file(WRITE ${QEV_PACKAGING_OUT}/conffiles "/etc/default/qev-sync-time\n")
set(CPACK_DEBIAN_QEVCTL_PACKAGE_CONTROL_EXTRA
    ${QEV_PACKAGING_OUT}/conffiles ${QEV_PACKAGING_SOURCE}/deb/postinst
    ${QEV_PACKAGING_SOURCE}/deb/prerm ${QEV_PACKAGING_SOURCE}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

add_custom_target(qev_packaging_files ALL DEPENDS ${qev_packaging_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qevctl qev-config)
set(CPACK_PACKAGE_NAME qev-config)
set(CPACK_DEBIAN_PACKAGE_SOURCE qev-config)
set(CPACK_DEBIAN_QEVCTL_PACKAGE_NAME qevctl)
set(CPACK_DEBIAN_QEV-CONFIG_PACKAGE_NAME qev-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QEV CEC RTC project")
set(CPACK_PACKAGE_CONTACT "QEV CEC RTC project <maintainers@example.org>")
# Each package's description: its summary line, then lines that fit an 80-column terminal.
set(qev_device_text
  "The QEV CEC RTC controller is a small USB serial device beside a television:"
  "it keeps a real-time clock and a weekly schedule, and switches the television"
  "on and off over HDMI-CEC.")
string(JOIN "\n" CPACK_DEBIAN_QEVCTL_DESCRIPTION
  "command line for the QEV CEC RTC controller"
  ${qev_device_text}
  "qevctl finds the controller on a serial port, reads its clock, state and CEC"
  "parameters, and sets its clock, its weekly schedule, its CEC logical address"
  "and the television's HDMI input, for players reached over SSH and for fleets"
  "of displays that should all hold one settings profile. It needs no display."
  "A systemd timer that is off until enabled keeps the controller's clock in"
  "step with the PC clock, hourly and after boot; a health timer per controller"
  "writes its state for the Prometheus node exporter.")
string(JOIN "\n" CPACK_DEBIAN_QEV-CONFIG_DESCRIPTION
  "configuration window for the QEV CEC RTC controller"
  ${qev_device_text}
  "qev-config is a window that finds the controller on a serial port, shows its"
  "clock, state and CEC parameters, and sets its clock, its schedule for one day"
  "or the whole week, its CEC logical address and the television's HDMI input."
  "The window speaks Russian or English, after the language of the system.")
set(CPACK_DEBIAN_QEV-CONFIG_PACKAGE_SECTION x11)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QEV_ABOUT_WEB}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The health timers write into the node exporter's textfile folder.
set(CPACK_DEBIAN_QEVCTL_PACKAGE_SUGGESTS prometheus-node-exporter)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# What follows the version cpack is run with (`cpack -D CPACK_PACKAGE_VERSION=...`).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingVersion.cmake)
include(CPack)
