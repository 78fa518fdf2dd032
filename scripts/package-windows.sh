#!/usr/bin/env bash
# Builds the Windows installer kx20tool-<version>-win64-setup.exe (NSIS, scripts/make-windows-setup.sh:
# per user or for all users, start-menu entries, an entry in the list of installed programs, an
# uninstaller) and the portable archive kx20tool-<version>-win64.zip (the same files in one folder
# with the portable marker, run from anywhere). The programs are cross-built without the tests;
# beside them go the Qt and MinGW DLLs they load, Qt's plugins and Chinese texts, and the licences.
# With a certificate (KX20_SIGN_PKCS12, see scripts/sign-windows.sh) the programs, the uninstaller
# and the setup are signed; without one they are not, and all else is the same.
#   scripts/package-windows.sh    prints the two paths on stdout, the build's output on stderr
#   KX20_WIN_PACKAGE_BUILD_DIR=DIR  build in DIR instead of build-win-package/
#   KX20_WIN_QT=DIR                 the Qt for Windows (default: what scripts/windows-sdk.sh unpacks)
# scripts/check-package-windows.sh SETUP ZIP checks the two under wine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${KX20_WIN_PACKAGE_BUILD_DIR:-$here/build-win-package}")"
qt="${KX20_WIN_QT:-$("$here/scripts/windows-sdk.sh")}"
export KX20_WIN_QT="$qt"
mingw_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
qt_catalogue=/usr/share/qt6/translations/qtbase_zh_CN.qm
fail() {
  echo "package-windows: $*" >&2
  exit 1
}
for tool in makensis zip x86_64-w64-mingw32-objdump x86_64-w64-mingw32-strip; do
  command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -f "$qt_catalogue" ] || fail "$qt_catalogue is missing (Debian package qt6-translations-l10n)"

cd "$here"
cmake --preset windows -B "$build" -DKX20_BUILD_TESTS=OFF >&2
cmake --build "$build" -j"$(nproc)" --target kx20tool kx20ctl >&2
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

name="kx20tool-$version-win64"
stage="$build/$name"
rm -rf "$stage"
mkdir -p "$stage"/{platforms,styles,imageformats,translations,licenses}
cp "$build/bin/kx20tool.exe" "$build/bin/kx20ctl.exe" "$stage/"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe
# The platform and the style of the windows; JPEG for the splash picture.
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/qjpeg.dll" "$stage/imageformats/"
cp "$qt_catalogue" "$stage/translations/"

# Every DLL the programs and plugins import that is not Windows' own, and the DLLs those import,
# from Qt's and MinGW's folders; what is in neither is taken to be Windows'.
find_dll() {
  local d
  for d in "$qt/bin" "${mingw_dirs[@]}"; do
    local f
    f="$(find "$d" -maxdepth 1 -iname "$1" -print -quit)"
    if [ -n "$f" ]; then
      echo "$f"
      return
    fi
  done
}
pending=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll "$stage"/imageformats/*.dll)
while [ "${#pending[@]}" -gt 0 ]; do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    src="$(find_dll "$dll")"
    [ -n "$src" ] || continue
    cp "$src" "$stage/$dll"
    pending+=("$stage/$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
# Debugging symbols make up most of the MinGW and Qt DLLs' size; nothing at run time needs them.
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6SerialPort libgcc_s_seh-1 libstdc++-6 libwinpthread-1; do
  [ -f "$stage/$dll.dll" ] || fail "$dll.dll was not found for the programs"
done
[ ! -e "$stage/Qt6Test.dll" ] || fail "Qt6Test.dll slipped into the package"

# The licences, with Windows line ends: the programs' own (GPL-3), Qt's (LGPL-3 or GPL-2, with
# the notices of what its libraries bundle), the MinGW run-time's.
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
crlf "$here/COPYING" "$stage/COPYING.txt"
crlf /usr/share/common-licenses/LGPL-3 "$stage/licenses/LGPL-3.txt"
crlf /usr/share/common-licenses/GPL-2 "$stage/licenses/GPL-2.txt"
crlf /usr/share/doc/libqt6core6/copyright "$stage/licenses/qt6-base.txt"
crlf /usr/share/doc/libqt6serialport6/copyright "$stage/licenses/qt6-serialport.txt"
crlf /usr/share/doc/qt6-translations-l10n/copyright "$stage/licenses/qt6-translations.txt"
crlf /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright \
  "$stage/licenses/mingw-w64-gcc-runtime.txt"
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-winpthread.txt"
crlf /dev/stdin "$stage/licenses/README.txt" << EOF
kx20tool $version for Windows: the licences of what it contains

kx20tool.exe, kx20ctl.exe: Copyright (C) 2026 Corvane, GNU General Public License version 3 or
later, text in ..\\COPYING.txt.

Qt 6.4.2 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6SerialPort.dll, the plugins in platforms,
styles and imageformats, translations\\qtbase_zh_CN.qm): The Qt Company Ltd and others, GNU
Lesser General Public License version 3 (LGPL-3.txt, which builds on the GPL-3 in
..\\COPYING.txt) or GNU General Public License version 2 (GPL-2.txt). The DLLs are Qt's own,
unchanged but for their debugging symbols, stripped; built from Debian's source package qt6-base 6.4.2+dfsg-10 and Qt Serial Port 6.4.2
(https://download.qt.io/archive/qt/6.4/6.4.2/submodules/); you may replace them with your own
build of the same Qt version. The libraries Qt carries inside (FreeType, HarfBuzz, libjpeg,
libpng, PCRE2, zlib and others) are listed with their licences in qt6-base.txt.

libgcc_s_seh-1.dll, libstdc++-6.dll: GCC run-time libraries, GNU GPL version 3 with the GCC
Runtime Library Exception (mingw-w64-gcc-runtime.txt). libwinpthread-1.dll: MinGW-w64,
licence in mingw-w64-winpthread.txt.
EOF

# The programs signed before anything packs them, when a certificate is given.
if [ -n "${KX20_SIGN_PKCS12:-}" ]; then
  "$here/scripts/sign-windows.sh" "$stage/kx20tool.exe" "$stage/kx20ctl.exe" >&2
fi

setup="$build/$name-setup.exe"
zip="$build/$name.zip"
rm -f "$setup" "$zip"
"$here/scripts/make-windows-setup.sh" "$stage" "$setup" "$version" >&2
# The archive's copy is portable: the marker beside the programs keeps settings, logs and records
# in kx20tool-data beside them (the setup does not install it).
crlf /dev/stdin "$stage/kx20tool.portable" << EOF
kx20tool portable: while this file is beside kx20tool.exe and kx20ctl.exe, they keep their
settings, logs and records in the folder kx20tool-data beside them, not in %APPDATA%.
Delete this file to use the per-user folders, as an installed copy does.

便携版: 本文件与 kx20tool.exe、kx20ctl.exe 在同一文件夹时, 设置、日志和记录都保存在旁边的
kx20tool-data 文件夹中, 不写入 %APPDATA%。删除本文件即改用当前用户的文件夹 (与安装版相同)。
EOF
(cd "$build" && zip -q -r -X -9 "$zip" "$name") >&2
rm -f "$stage/kx20tool.portable"
echo "$setup"
echo "$zip"
