# Read by cpack as it makes the i386 package: dpkg-shlibdeps takes the dependencies from Debian's i386 libraries (libc6:i386, libgcc-s1:i386, libstdc++6:i386), not from an x86-64 host's 32-bit compatibility ones.
# On an x86-64 host the -m32 programs link against libc6-i386, lib32gcc-s1
# and lib32stdc++6, which an i386 machine does not have; with DEB_HOST_ARCH=i386,
# dpkg-shlibdeps looks in /lib/i386-linux-gnu first, where multiarch puts
# Debian's own i386 libraries. A host without them would give the wrong
# dependencies, so the package is not made there.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(ENV{DEB_HOST_ARCH} i386)
  foreach(library libc.so.6:libc6 libgcc_s.so.1:libgcc-s1 libstdc++.so.6:libstdc++6)
    string(REPLACE ":" ";" library "${library}")
    list(GET library 0 file)
    list(GET library 1 package)
    if(NOT EXISTS /lib/i386-linux-gnu/${file} AND NOT EXISTS /usr/lib/i386-linux-gnu/${file})
      # packaging/build_package.sh reads the first line: a skip, naming what is missing.
      message(FATAL_ERROR "kx20: missing /usr/lib/i386-linux-gnu/${file} (${package}:i386)\n"
                          "The i386 package takes its dependencies from Debian's i386 libraries: "
                          "dpkg --add-architecture i386, apt-get update, "
                          "apt-get install libc6:i386 libgcc-s1:i386 libstdc++6:i386")
    endif()
  endforeach()
endif()
