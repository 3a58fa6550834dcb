# Debian package of the programs and their manual pages (cpack -G DEB).
set(CPACK_PACKAGE_NAME kx20-loaders)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_VENDOR "KX20 loaders project")
set(CPACK_PACKAGE_CONTACT "KX20 loaders maintainers <kx20-loaders@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load FPGA configuration files into KX20 I/O cards")
set(CPACK_PACKAGE_DESCRIPTION
"KXLOAD and BITPUMP load an FPGA configuration image, a BIT file or a bare \
PROM image, into the KX20 card (and the related KX22, KX26 and KX27) through \
its two I/O ports, and check that the card signals completion.

Each program also comes as a -sim program that drives a simulated card \
instead of the real ports: it checks a configuration file and records every \
port access and every byte the card received, without the hardware.

The hardware programs need root or the CAP_SYS_RAWIO capability \
(setcap cap_sys_rawio+ep).")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Dependencies from the programs' own libraries where dpkg-shlibdeps is there
# to read them; otherwise the three this C++ build links.
find_program(KX20_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KX20_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
