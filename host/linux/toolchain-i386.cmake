# The Linux programs for 32-bit x86 (Debian's i386 port), built on an x86-64 host: make i386, or cmake --toolchain host/linux/toolchain-i386.cmake.
# Needs a compiler that builds and links -m32 code: Debian's g++-multilib (or
# clang with it). The code is for Debian's i386 baseline, the i686 (a
# Pentium Pro: conditional moves, no MMX or SSE), whatever the compiler's own
# default; the build checks each program's instructions against it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
