# Cross-building the Windows programs on Debian: MinGW-w64 (posix threads, for std::thread and the
# C++ run-time Qt was built with) and a Qt 6 for Windows. The Qt comes from KX20_WIN_QT or the
# cache folder scripts/windows-sdk.sh unpacks it into; its host tools (moc, uic, rcc) are Debian's
# own Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{KX20_WIN_QT} AND NOT "$ENV{KX20_WIN_QT}" STREQUAL "")
  set(KX20_WIN_QT "$ENV{KX20_WIN_QT}" CACHE PATH "Qt 6 for Windows (MinGW-w64)")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(KX20_WIN_QT "$ENV{XDG_CACHE_HOME}/kx20/qt6" CACHE PATH "Qt 6 for Windows (MinGW-w64)")
else()
  set(KX20_WIN_QT "$ENV{HOME}/.cache/kx20/qt6" CACHE PATH "Qt 6 for Windows (MinGW-w64)")
endif()
if(NOT EXISTS "${KX20_WIN_QT}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "No Qt for Windows at ${KX20_WIN_QT}: run scripts/windows-sdk.sh or set KX20_WIN_QT")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${KX20_WIN_QT}")
set(CMAKE_PREFIX_PATH "${KX20_WIN_QT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "Debian's own Qt: moc, uic, rcc")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
# The MinGW run-time beside Qt's DLLs, for the test runner and the packages.
set(KX20_MINGW_RUNTIME_DIRS
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib
    CACHE STRING "Folders holding libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll")
