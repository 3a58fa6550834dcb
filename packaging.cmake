# Debian package of the programs, their manual pages, copyright and changelog (cpack -G DEB); its maintainer scripts set up the group kx20.
set(KX20_MAINTAINER "The KX20 loaders authors <maintainers@kx20-loaders.invalid>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\", also named in its changelog")

set(CPACK_PACKAGE_NAME kx20-loaders)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_VENDOR "The KX20 loaders authors")
set(CPACK_PACKAGE_CONTACT "${KX20_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load FPGA configuration files into KX20 I/O cards")
# One line of the package description per line here, each at most 80
# characters in the control file (with the space it is given there).
set(CPACK_PACKAGE_DESCRIPTION
"KXLOAD and BITPUMP load an FPGA configuration image, a BIT file or a bare
PROM image, into the KX20 card (and the related KX22, KX26 and KX27)
through its two I/O ports, and check that the card signals completion.

Each program also comes as a -sim program that drives a simulated card
instead of the real ports: it checks a configuration file and records every
port access and every byte the card received, without the hardware.

The hardware programs kxload and bitpump belong to the system group kx20
and hold the CAP_SYS_RAWIO capability, which they use only to ask for the
card's two ports. Add the users who load cards to that group.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package holds stripped copies; the build tree keeps its debug
# information for the tests and the measurements.
set(CPACK_STRIP_FILES ON)

# The maintainer scripts use setcap (libcap2-bin) and groupadd (passwd).
set(kx20_script_depends "libcap2-bin, passwd")
# Dependencies from the programs' own libraries where dpkg-shlibdeps is there
# to read them; otherwise the three this C++ build links.
find_program(KX20_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KX20_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${kx20_script_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, ${kx20_script_depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm
    ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# usr/share/doc/kx20-loaders: the copyright file in the machine-readable
# format, its licence text taken from LICENSE, and the changelog.
set(kx20_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kx20-loaders)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kx20_license)
string(FIND "${kx20_license}" "Permission is hereby granted" kx20_license_start)
string(SUBSTRING "${kx20_license}" ${kx20_license_start} -1 kx20_license)
string(STRIP "${kx20_license}" kx20_license)
# Continuation lines start with a space; an empty line is written " .".
string(REPLACE "\n\n" "\n.\n" kx20_license "${kx20_license}")
string(REPLACE "\n" "\n " KX20_LICENSE_BODY " ${kx20_license}")
configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(KX20_GZIP gzip REQUIRED)
# -n: no name or time stamp, so the same sources give the same file.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${KX20_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(kx20_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/copyright
        DESTINATION ${kx20_docdir})

# The unit that loads the card at boot, and its settings (a conffile, shipped
# commented out). They belong to the package, which puts the programs in
# /usr/bin, so they go into it straight from a folder of the build tree
# rather than through the install rules, whose prefix may be another.
set(KX20_BINDIR /usr/bin)
set(KX20_SETTINGS /etc/default/kx20-load)
set(kx20_package_root ${PROJECT_BINARY_DIR}/packaging/root)
configure_file(packaging/kx20-load.service.in ${kx20_package_root}/lib/systemd/system/kx20-load.service @ONLY)
configure_file(packaging/kx20-load.default ${kx20_package_root}${KX20_SETTINGS} COPYONLY)
set(CPACK_INSTALLED_DIRECTORIES ${kx20_package_root} /)

include(CPack)
