# launcher_test(NAME <name> SOURCES <files...> LIBS <targets...> [RESOURCE_LOCK <name>]
#               [TIMEOUT <s>] [COST <s>])
# One test executable per unit, registered with CTest. Under a cross build CTest runs it
# through the emulator of the toolchain file (Wine). Not built for win32 (LAUNCHER_TESTS is
# off there). Its files compile with the test support's precompiled headers; its main (testing_main)
# installs the guard that fails a connection to a port the test did not open.
# COST is about the seconds the test takes under Wine, given to the long ones: CTest starts
# the costliest first (before it has times of its own from an earlier run), so the tests
# that take turns on the display start at once, one after another, and the long ones do
# not make the run's tail.
function(launcher_test)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT LAUNCHER_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testing_main)
  launcher_test_pch(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_COST)
    set_tests_properties(${T_NAME} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# launcher_test_pch(<target>...)
# Compiles the targets' files with the one precompiled header of the tests (GoogleTest,
# GoogleMock, nlohmann/json, {fmt} and the standard library; see dep_test_pch in
# cmake/deps.cmake) instead of parsing those headers again in every file. For test
# executables, test helper programs and test libraries, which all share the compile flags
# the reuse needs, the test code's optimisation level among them (LAUNCHER_TEST_OPTIMIZE).
function(launcher_test_pch)
  foreach(t IN LISTS ARGN)
    target_precompile_headers(${t} REUSE_FROM dep_test_pch)
    target_compile_options(${t} PRIVATE ${LAUNCHER_TEST_OPTIMIZE})
  endforeach()
endfunction()

# launcher_pixel_library(<target>...)
# The libraries whose tests push tens of millions of pixels through them (pictures, raster,
# effects, art, the assets' painter) compile at -O1 in the sanitizer trees (linux, tsan),
# which are Debug (-O0) otherwise: their tests then run three to four times faster, the
# larger part of those trees' test time, and the sanitizers check -O1 code as well (their
# recommended level). Call it where the library is described.
function(launcher_pixel_library)
  if(LAUNCHER_SANITIZE OR LAUNCHER_TSAN)
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE $<$<CONFIG:Debug>:-O1>)
      launcher_product_pch(${t} dep_pixel_pch)
    endforeach()
  endif()
endfunction()

# launcher_product_pch(<target> [<pch target>])
# Compiles a product library's files with the precompiled header of the product's libraries
# (dep_product_pch in cmake/deps.cmake), or with the one named, built with the target's own
# compile flags. Called by launcher_library; nothing when LAUNCHER_PRODUCT_PCH is off.
function(launcher_product_pch target)
  if(NOT LAUNCHER_PRODUCT_PCH)
    return()
  endif()
  set(pch dep_product_pch)
  if(ARGN)
    set(pch ${ARGN})
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${pch})
  add_dependencies(${target} ${pch})
endfunction()

# launcher_unity_skip(<files...>)
# Compiles the files on their own in a unity build (see the top CMakeLists.txt): for a file
# that includes <windows.h> beside portable files, or whose file-local names clash with
# another file of its target. Call it in the folder that adds the files.
function(launcher_unity_skip)
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# launcher_library(<name> SOURCES <files...> [WIN <files...>] [POSIX <files...>] LIBS <targets...>)
# A static library whose platform halves are picked by the target. On Windows its Windows
# halves (WIN) compile as a library of objects of their own, <name>_windows, archived into
# <name>: they cannot share a unity batch with the portable files (<windows.h> turns names
# such as MoveFile and CopyFile into macros) but share batches with each other, and they
# compile with the precompiled header that adds <windows.h> (dep_windows_pch). They compile
# with the library's own include folders, definitions and options.
function(launcher_library name)
  cmake_parse_arguments(L "" "" "SOURCES;WIN;POSIX;LIBS;PUBLIC_LIBS" ${ARGN})
  set(srcs ${L_SOURCES})
  if(NOT LAUNCHER_WINDOWS)
    list(APPEND srcs ${L_POSIX})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_LIBS})
  launcher_product_pch(${name})
  if(LAUNCHER_WINDOWS AND L_WIN)
    set(win ${name}_windows)
    add_library(${win} OBJECT ${L_WIN})
    target_include_directories(${win} PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${win} PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_compile_options(${win} PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
    # The third-party headers stay system headers (their warnings are not this tree's).
    target_link_libraries(${win} PRIVATE dep_headers)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${win}>)
    launcher_product_pch(${win} dep_windows_pch)
  endif()
endfunction()

# launcher_bench(NAME <name>_bench SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable (native builds only), gathered under the `benches` target
# and run by `make bench`. Its main (bench/goals.cpp) prints the figures, then the goals the
# file registered beside them (bench/goals.h); never asserted.
if(NOT TARGET benches)
  add_custom_target(benches)
endif()
function(launcher_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LAUNCHER_BENCH OR LAUNCHER_WINDOWS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} bench_goals benchmark::benchmark)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benches)
  add_dependencies(benches ${B_NAME})
endfunction()

# launcher_wine_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
# A plain Windows executable that measures under Wine and prints its figures with their
# goals (never asserted): win64 builds only, built with the tests, placed in benches/ of the
# build folder and gathered under the `wine_benches` target; `make bench` runs every one
# through scripts/wine-bench.sh (Xvfb, the build's Wine prefix).
if(NOT TARGET wine_benches)
  add_custom_target(wine_benches)
endif()
function(launcher_wine_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LAUNCHER_WINDOWS OR NOT LAUNCHER_TESTS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benches)
  add_dependencies(wine_benches ${B_NAME})
endfunction()

# launcher_embed(<target> NAMESPACE <ns> FILES <name>=<path> ...)
# Embeds files into <target> as a read-only table of named byte arrays (see base/embed.h).
# Paths are relative to the calling folder unless absolute. The table is regenerated when a
# file changes.
function(launcher_embed target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  string(REPLACE "::" "_" stem ${E_NAMESPACE})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp)
  set(args)
  set(deps)
  foreach(entry IN LISTS E_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 path)
    if(NOT IS_ABSOLUTE ${path})
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${path})
    endif()
    list(APPEND args "${name}=${path}")
    list(APPEND deps ${path})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/embed.py ${out} ${E_NAMESPACE} ${args}
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/scripts/embed.py
    COMMENT "Embedding files into ${E_NAMESPACE}" VERBATIM)
  # Byte arrays only: loading a precompiled header would cost it more than it parses.
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${out})
endfunction()
