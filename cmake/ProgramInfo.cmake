# Who makes the programs and under which licence, in one place: each program's --version, the
# Windows programs' version resources and the packages take it from here.
set(KX20_MAKER Corvane)
set(KX20_COPYRIGHT_YEARS 2026)
set(KX20_COPYRIGHT "Copyright (C) ${KX20_COPYRIGHT_YEARS} ${KX20_MAKER}")
set(KX20_LICENCE_SPDX GPL-3.0-or-later)
set(KX20_LICENCE_LINE
  "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.")

if(WIN32)
  enable_language(RC)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ProgramInfo.h.in
  ${CMAKE_BINARY_DIR}/generated/ProgramInfo.h @ONLY)
add_library(kx20_programinfo INTERFACE)
target_include_directories(kx20_programinfo INTERFACE ${CMAKE_BINARY_DIR}/generated)

# kx20_windows_resources(TARGET DESCRIPTION text [ICON file.ico]): the version resource Explorer
# shows in the file's properties, the icon of the .exe and the application manifest
# (cmake/kx20.manifest: DPI awareness, supported systems, long paths, Common Controls 6). Nothing
# on other systems.
function(kx20_windows_resources target)
  cmake_parse_arguments(R "" "DESCRIPTION;ICON" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(KX20_RC_DESCRIPTION "${R_DESCRIPTION}")
  set(KX20_RC_FILENAME "${target}.exe")
  set(KX20_RC_NAME "${target}")
  if(R_ICON)
    set(KX20_RC_ICON_LINE "1 ICON \"${R_ICON}\"")
  else()
    set(KX20_RC_ICON_LINE "")
  endif()
  # winver's numbers want all of major, minor and patch.
  set(KX20_RC_MINOR 0)
  set(KX20_RC_PATCH 0)
  if(PROJECT_VERSION_MINOR)
    set(KX20_RC_MINOR ${PROJECT_VERSION_MINOR})
  endif()
  if(PROJECT_VERSION_PATCH)
    set(KX20_RC_PATCH ${PROJECT_VERSION_PATCH})
  endif()
  set(KX20_RC_MANIFEST ${KX20_PROGRAMINFO_DIR}/kx20.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${KX20_PROGRAMINFO_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set(rc_depends "${KX20_RC_MANIFEST}")
  if(R_ICON)
    list(APPEND rc_depends "${R_ICON}")
  endif()
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${rc_depends}")
endfunction()
set(KX20_PROGRAMINFO_DIR ${CMAKE_CURRENT_LIST_DIR})
