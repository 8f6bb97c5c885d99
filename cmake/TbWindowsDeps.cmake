# The libraries of the Windows build. zlib is MinGW-w64's own static library;
# fmt, nlohmann-json (both header-only) and CLI11 are the build machine's
# headers, which hold no code for any one system; the Firebird client is
# loaded at run time, so only its interface headers are needed; GoogleTest is
# built from Debian's sources with the cross compiler.
#
# The build machine's /usr/include cannot be on the include path (its C
# library headers would shadow MinGW's), so those headers are reached through
# a folder of links holding them alone.
set(tb_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${tb_host_headers})
foreach(entry fmt CLI nlohmann firebird ibase.h iberror.h)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/build-windows, which installs it")
  endif()
  if(NOT EXISTS ${tb_host_headers}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${tb_host_headers}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${tb_host_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${tb_host_headers})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${tb_host_headers})

set(FIREBIRD_INCLUDE_DIR ${tb_host_headers})

find_package(ZLIB REQUIRED)

# Resources: the version block and the embedded program files.
enable_language(RC)

# Windows' own headers: no min/max macros, and the wide (…W) functions are
# named explicitly everywhere.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)

if(TB_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  enable_testing()
  include(GoogleTest)
endif()
