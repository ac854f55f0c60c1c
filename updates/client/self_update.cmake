# The launcher's own update and restart: included by this folder's CMakeLists.txt.
target_sources(updates_client PRIVATE self_update.cpp)
# Compiled on their own in a unity build: self_update.cpp's file-local isRegular clashes with
# apply.cpp's, and the Windows half includes <windows.h>.
launcher_unity_skip(self_update.cpp self_update_win.cpp)
if(LAUNCHER_WINDOWS)
  target_sources(updates_client PRIVATE self_update_win.cpp)
else()
  target_sources(updates_client PRIVATE self_update_posix.cpp)
endif()

if(NOT LAUNCHER_TESTS)
  return()
endif()

# The stand-in launcher the tests publish, start and update (see the file's head). Stripped,
# since the tests copy and download it several times.
add_executable(self_update_helper self_update_helper.cpp)
target_link_libraries(self_update_helper PRIVATE updates_client testing_http dep_headers)
launcher_test_pch(self_update_helper)
target_link_options(self_update_helper PRIVATE -s)
if(LAUNCHER_WINDOWS)
  target_link_libraries(self_update_helper PRIVATE shell32)
  target_link_options(self_update_helper PRIVATE -municode)
endif()

launcher_test(NAME self_update_test
  SOURCES self_update_test.cpp
  LIBS updates_client testing_http testing_release)
if(TARGET self_update_test)
  target_compile_definitions(self_update_test PRIVATE
    SELF_UPDATE_HELPER="$<TARGET_FILE_NAME:self_update_helper>")
  add_dependencies(self_update_test self_update_helper)
endif()
