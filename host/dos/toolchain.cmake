# Cross-compiling for DOS: clang makes 32-bit x86 code that runs in real mode on a 386 or later (-m16), ld.lld links it with host/dos/com.ld.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(KX20_DOS_CLANG NAMES clang++ clang++-14 REQUIRED)
find_program(KX20_DOS_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(KX20_DOS_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 objcopy REQUIRED)
find_program(KX20_DOS_OBJDUMP NAMES objdump llvm-objdump llvm-objdump-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${KX20_DOS_CLANG})
set(CMAKE_ASM_COMPILER ${KX20_DOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-elf)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-elf)

# No host library or header may reach a DOS program: the runtime in host/dos/
# brings its own. The code is for the 386's instruction set, without x87.
set(KX20_DOS_TARGET_FLAGS "-m16 -march=i386 -mno-80387 -fno-pic -fno-stack-protector -fomit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT "${KX20_DOS_TARGET_FLAGS} -nostdinc -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${KX20_DOS_TARGET_FLAGS}")

# CMake's own compiler check cannot link a program without the runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
