# Read by cpack itself, after the version it packs is known: the window needs the command line's
# package of the same version, which holds its documentation and the units.
set(CPACK_DEBIAN_QEV-CONFIG_PACKAGE_DEPENDS
    "qevctl (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
