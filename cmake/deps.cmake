# Third-party libraries, all from Debian packages (see scripts/setup.sh).

find_package(Threads REQUIRED)

# libgcrypt: SHA-256, Ed25519, secure random. Static on Windows so the product is one file.
add_library(dep_gcrypt INTERFACE)
if(LAUNCHER_WINDOWS)
  find_library(GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
  find_library(GPGERROR_LIB NAMES libgpg-error.a REQUIRED)
  target_link_libraries(dep_gcrypt INTERFACE ${GCRYPT_LIB} ${GPGERROR_LIB} ws2_32)
else()
  find_library(GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(GPGERROR_LIB NAMES gpg-error REQUIRED)
  target_link_libraries(dep_gcrypt INTERFACE ${GCRYPT_LIB} ${GPGERROR_LIB})
endif()

# Header-only libraries live in the host's /usr/include; the cross compilers do not
# search it, so each gets an interface target pointing at a private copy-free include
# folder (a folder of symbolic links into /usr/include, made at configure time).
set(DEP_INCLUDE ${CMAKE_BINARY_DIR}/dep-include)
file(MAKE_DIRECTORY ${DEP_INCLUDE})
foreach(entry nlohmann fmt stb)
  if(NOT EXISTS ${DEP_INCLUDE}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${DEP_INCLUDE}/${entry} SYMBOLIC)
  endif()
endforeach()
add_library(dep_headers INTERFACE)
target_include_directories(dep_headers SYSTEM INTERFACE ${DEP_INCLUDE})

# {fmt}'s compiled part, once per build tree: with FMT_HEADER_ONLY every file that formats
# would compile it again (about 4 s of a debug, sanitized compile each).
add_library(dep_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/deps/fmt.cpp)
target_link_libraries(dep_fmt PUBLIC dep_headers)

if(NOT LAUNCHER_WINDOWS)
  find_package(CURL REQUIRED)
endif()

# The precompiled header of the product's libraries (launcher_product_pch in helpers.cmake):
# the standard library and {fmt} headers that most of their files include, parsed once per
# build tree instead of once per unity batch or file. A PCH is only used by a compile with
# the flags it was built with (GCC falls back to parsing, warned by -Winvalid-pch; clang
# refuses), so each set of flags the libraries compile with has its own: the libraries' own
# and, in the sanitizer trees, the pixel libraries' -O1 (launcher_pixel_library). The files
# keep their own includes: each still compiles without it (LAUNCHER_PRODUCT_PCH=OFF).
option(LAUNCHER_PRODUCT_PCH "Compile the product's libraries with precompiled headers" ON)
set(LAUNCHER_PRODUCT_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <system_error>
  <thread> <utility> <vector> <fmt/format.h>)
# dep_product_pch(<name> [OPTIONS <compile options...>] [HEADERS <more headers...>]): an empty
# library that owns a precompiled header of those headers, built with the given options.
function(dep_product_pch name)
  cmake_parse_arguments(P "" "" "OPTIONS;HEADERS" ${ARGN})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "")
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE dep_headers)
  target_compile_options(${name} PRIVATE ${P_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${LAUNCHER_PRODUCT_PCH_HEADERS} ${P_HEADERS})
endfunction()
if(LAUNCHER_PRODUCT_PCH)
  dep_product_pch(dep_product_pch)
  if(LAUNCHER_SANITIZE OR LAUNCHER_TSAN)
    dep_product_pch(dep_pixel_pch OPTIONS $<$<CONFIG:Debug>:-O1>)
  endif()
  # The Windows halves' (launcher_library's WIN files, launcher.exe's main): the same and
  # <windows.h> with the definitions every file has (UNICODE, WIN32_LEAN_AND_MEAN, NOMINMAX).
  if(LAUNCHER_WINDOWS)
    dep_product_pch(dep_windows_pch HEADERS <windows.h>)
  endif()
endif()

# The optimisation of the test code (test executables, test helper programs and test
# libraries: the targets of launcher_test_pch in helpers.cmake, GoogleTest, GoogleMock and
# the test PCH) in the win64 tree: -O1 in place of RelWithDebInfo's -O2, which saves about
# a third of each test compile, and no line tables (-g0), which saves a fifth of what is
# left. The product's libraries and launcher.exe stay at -O2 with line tables, so the Wine
# tests and benchmarks run the product code as optimised and a crash in it still names its
# lines; a failed check names its own (GoogleTest's __FILE__ and __LINE__). The PCH is
# built with the same flags as the files that use it: GCC keeps the PCH's level in them.
# Added after the configuration's flags, so they override its -O2 -g1; the other trees are
# left alone (linux and tsan are -O0 Debug with line tables for the sanitizers' reports,
# win32 builds no tests).
set(LAUNCHER_TEST_OPTIMIZE "")
if(LAUNCHER_WINDOWS AND NOT LAUNCHER_WIN32)
  set(LAUNCHER_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g0>)
endif()

# GoogleTest and GoogleMock from Debian's sources, built once per build tree.
if(LAUNCHER_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE ${LAUNCHER_TEST_OPTIMIZE})
  endforeach()

  # The one precompiled header of every test target (launcher_test_pch in helpers.cmake):
  # the heavy headers nearly every test file includes, parsed once per build tree. The
  # library itself is empty; it only owns the header, compiled with the flags of all targets.
  file(WRITE ${CMAKE_BINARY_DIR}/dep_test_pch.cpp "")
  add_library(dep_test_pch STATIC ${CMAKE_BINARY_DIR}/dep_test_pch.cpp)
  target_link_libraries(dep_test_pch PRIVATE GTest::gmock dep_headers)
  target_compile_options(dep_test_pch PRIVATE ${LAUNCHER_TEST_OPTIMIZE})
  target_precompile_headers(dep_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
    <optional> <string> <string_view> <thread> <utility> <vector>)
endif()

# libcurl: the linux HTTP transport only.
add_library(dep_curl INTERFACE)
if(NOT LAUNCHER_WINDOWS)
  target_link_libraries(dep_curl INTERFACE CURL::libcurl)
endif()
