# launcher_delayload(<target> <dll-name>...)
#
# Links <target> against delay-import libraries of the named system DLLs (for example
# `launcher_delayload(http_win winhttp.dll)`), so that the executable's import table names
# only the libraries Windows itself guards (the known DLLs) and each of these DLLs is
# loaded on the first call of one of its functions. The delay-load hook of app_win32
# (win32::HardenDllSearch) then takes the file from the system folder, never from the
# executable's folder, which a player may write to while the same executable runs elevated.
#
# The delay-import library is made once per build tree and architecture from the
# toolchain's own import library (lib<name>.a): its exports become a .def, and dlltool
# turns that into lib<name>_delay.a. Do not also link the plain import library (-l<name>):
# whichever comes first on the link line wins, and check_imports.py would then flag the DLL.
#
# Targets that call a delay-loaded function must link app_win32 too, since it holds the hook.
include_guard(GLOBAL)

set(LAUNCHER_DELAYLOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/delayload_make.cmake)

function(launcher_delayload target)
  if(NOT LAUNCHER_WINDOWS)
    return()
  endif()
  if(NOT MINGW_TRIPLE)
    message(FATAL_ERROR "launcher_delayload: MINGW_TRIPLE is not set by the toolchain file")
  endif()
  set(kill_at OFF)
  if(LAUNCHER_WIN32)
    # 32-bit import symbols carry stdcall decorations (_Name@8); the DLL exports plain names.
    set(kill_at ON)
  endif()
  foreach(dll IN LISTS ARGN)
    string(TOLOWER "${dll}" dll)
    string(REGEX REPLACE "\\.dll$" "" stem "${dll}")
    set(lib_target launcher_delay_${stem})
    if(NOT TARGET ${lib_target})
      find_file(LAUNCHER_IMPLIB_${stem} lib${stem}.a
        PATHS ${CMAKE_FIND_ROOT_PATH}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      if(NOT LAUNCHER_IMPLIB_${stem})
        message(FATAL_ERROR "launcher_delayload: no import library lib${stem}.a for ${dll}")
      endif()
      set(out_dir ${CMAKE_BINARY_DIR}/delayload)
      set(out ${out_dir}/lib${stem}_delay.a)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND}
          -DNM=${MINGW_TRIPLE}-nm -DDLLTOOL=${MINGW_TRIPLE}-dlltool
          -DIMPLIB=${LAUNCHER_IMPLIB_${stem}} -DDLL=${stem}.dll
          -DDEF=${out_dir}/${stem}.def -DOUT=${out} -DKILL_AT=${kill_at}
          -P ${LAUNCHER_DELAYLOAD_SCRIPT}
        DEPENDS ${LAUNCHER_IMPLIB_${stem}} ${LAUNCHER_DELAYLOAD_SCRIPT}
        COMMENT "Making the delay-import library of ${stem}.dll" VERBATIM)
      add_custom_target(${lib_target}_gen DEPENDS ${out})
      add_library(${lib_target} INTERFACE)
      target_link_libraries(${lib_target} INTERFACE ${out})
      add_dependencies(${lib_target} ${lib_target}_gen)
    endif()
    target_link_libraries(${target} PUBLIC ${lib_target})
  endforeach()
endfunction()
