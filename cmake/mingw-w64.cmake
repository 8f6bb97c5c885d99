# Cross build for Windows with Debian's MinGW-w64 (the posix thread model,
# which std::thread and std::mutex need). TB_WINDOWS_ARCH chooses the target:
# i686 (the suite's programs are 32-bit, and so is the customer's updater) or
# x86_64 (what this machine's Wine runs when its kernel runs no 32-bit code).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT TB_WINDOWS_ARCH)
  set(TB_WINDOWS_ARCH i686)
endif()
set(TB_WINDOWS_ARCH ${TB_WINDOWS_ARCH} CACHE STRING "i686 or x86_64")
set(CMAKE_SYSTEM_PROCESSOR ${TB_WINDOWS_ARCH})
set(triple ${TB_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to ship: the compiler's own libraries and winpthreads go in too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs run under Wine (64-bit Wine's loader runs both kinds of
# program when the kernel can run 32-bit code; the 64-bit one otherwise).
find_program(TB_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TB_WINE)
  find_program(TB_WINE NAMES wine)
endif()
if(TB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TB_WINE})
endif()
