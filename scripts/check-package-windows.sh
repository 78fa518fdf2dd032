#!/usr/bin/env bash
# Checks the Windows installer and the portable archive as a user meets them, under wine in a
# throw-away prefix: installs silently, checks the installed files, the start-menu entries and the
# entry in the list of installed programs, runs both installed programs (--version; the window
# under Xvfb on the windows platform, its caption read from X, a picture of it kept), uninstalls
# silently and checks that nothing is left; then unpacks the archive elsewhere and runs the
# programs from there. The installed programs run without the build's DLL paths: what they need
# must be in their folder.
#   scripts/check-package-windows.sh SETUP.exe ZIP [screenshot folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
setup="$(realpath "$1")"
zip="$(realpath "$2")"
shots="$(realpath -m "${3:-$(dirname "$setup")/screenshots-windows}")"
fail() {
  echo "Windows package check: $*" >&2
  exit 1
}
[ -f "$setup" ] || fail "no installer $setup"
[ -f "$zip" ] || fail "no archive $zip"
version="$(sed -n 's/^project(kx20tool VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
caption="KX20 调试软件 WWW.CORVANE.EXAMPLE"
product="KX20 调试软件"
for tool in wine wineserver Xvfb xwininfo xprop unzip iconv python3; do
  command -v "$tool" > /dev/null || fail "$tool is missing"
done

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
xvfb_pid=""
tool_pid=""
port_pid=""
cleanup() {
  for pid in $tool_pid $xvfb_pid $port_pid; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  # Only this check's own prefix: its server and whatever still runs in it.
  wineserver -k 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Headless, quiet, and no menu entries or file associations written into the host's home.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY WINEPATH QT_QPA_PLATFORM QT_PLUGIN_PATH
"$here/scripts/wine-prefix.sh" > /dev/null

drive_c="$WINEPREFIX/drive_c"
instdir="$drive_c/Program Files/KX20"
instdir_win='C:\Program Files\KX20'
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KX20'
echo "Installer $(basename "$setup"), archive $(basename "$zip"), version $version"

# First line of a program's --version, without the line end Windows writes.
first_line() { head -n 1 | tr -d '\r'; }
check_version() { # <program.exe as wine takes it> <name>
  local out line
  out="$(timeout 120 wine "$1" --version < /dev/null | tr -d '\r')" \
    || fail "$2 --version failed: $out"
  line="$(first_line <<< "$out")"
  [ "$line" = "$2 $version" ] || fail "$2 --version printed '$line', expected '$2 $version'"
  grep -q '^License GPLv3+' <<< "$out" || fail "$2 --version does not name the licence"
  echo "  $line"
}

# 1. Silent install.
timeout 300 wine "$setup" /S < /dev/null || fail "the silent install failed (exit $?)"
for f in kx20tool.exe kx20ctl.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
  Qt6SerialPort.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll \
  platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
  translations/qtbase_zh_CN.qm COPYING.txt licenses/LGPL-3.txt licenses/qt6-base.txt; do
  [ -s "$instdir/$f" ] || fail "$instdir_win\\$f was not installed"
done
[ ! -e "$instdir/Qt6Test.dll" ] || fail "Qt6Test.dll was installed"
cmp -s <(tr -d '\r' < "$instdir/COPYING.txt") "$here/COPYING" \
  || fail "the installed COPYING.txt is not the licence of the source"
for lnk in "$product.lnk" "KX20 命令行 (kx20ctl).lnk"; do
  [ -s "$menu/$lnk" ] || fail "no start-menu entry '$lnk' in $menu"
done
(cd "$instdir" && find . -type f ! -path ./uninstall.exe | sort) > "$work/installed.txt"
echo "  installed into $instdir_win ($(wc -l < "$work/installed.txt") files), start-menu folder '$product'"

# The entry in the list of installed programs, in the 64-bit registry.
wine reg export "$uninst_key" "$work/uninst.reg" /reg:64 /y > /dev/null 2>&1 \
  || fail "no registry key $uninst_key"
reg="$(iconv -f UTF-16 -t UTF-8 "$work/uninst.reg" | tr -d '\r')"
reg_value() { sed -n "s/^\"$1\"=//p" <<< "$reg"; }
expect_value() { # <name> <value as the .reg file writes it>
  [ "$(reg_value "$1")" = "$2" ] || fail "$uninst_key: $1 is $(reg_value "$1"), expected $2"
}
expect_value DisplayName "\"$product\""
expect_value DisplayVersion "\"$version\""
expect_value Publisher '"Corvane"'
expect_value InstallLocation '"C:\\Program Files\\KX20"'
expect_value UninstallString '"\"C:\\Program Files\\KX20\\uninstall.exe\""'
expect_value QuietUninstallString '"\"C:\\Program Files\\KX20\\uninstall.exe\" /S"'
expect_value NoModify 'dword:00000001'
expect_value NoRepair 'dword:00000001'
[ -n "$(reg_value DisplayIcon)" ] || fail "$uninst_key: no DisplayIcon"
echo "  uninstall entry: $(reg_value DisplayName) $(reg_value DisplayVersion), $(reg_value Publisher)"

# Installing again over it, as an update does: the earlier installation is uninstalled first,
# and the same files and one entry are there afterwards.
timeout 300 wine "$setup" /S < /dev/null || fail "the second silent install failed (exit $?)"
diff "$work/installed.txt" <(cd "$instdir" && find . -type f ! -path ./uninstall.exe | sort) \
  > "$work/files.diff" || fail "installing again changed the files: $(cat "$work/files.diff")"
[ -s "$instdir/uninstall.exe" ] || fail "installing again lost the uninstaller"
wine reg query "$uninst_key" /reg:64 > /dev/null 2>&1 || fail "installing again lost $uninst_key"
echo "  installed again over it: the same files"

# 2. The installed programs.
check_version "$instdir_win\\kx20ctl.exe" kx20ctl
check_version "$instdir_win\\kx20tool.exe" kx20tool

# The window on the windows platform under Xvfb, which keeps its screen in a file for the
# picture. No window manager: the windows are the root's children, each named by wine.
mkdir -p "$work/fb"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -fbdir "$work/fb" -nolisten tcp \
  5> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# What wine started without a display (the installer, --version) goes first: wine's desktop keeps
# the display it was started on, and no window of the program would be made on this one.
wineserver -k 2> /dev/null || true
wineserver -w
# A PC with one serial port, COM1: a pseudo-terminal held open by a small process. Wine's own
# COM links to the host's serial devices go (opening one of those blocks under wine). With a port
# the window comes up at once; without one its load would first hold it behind "未发现串口!".
rm -f "$WINEPREFIX"/dosdevices/com*
wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f > /dev/null 2>&1 || true
python3 -c 'import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(3600)' > "$work/pty" &
port_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/pty" ] && break
  sleep 0.1
done
[ -s "$work/pty" ] || fail "no pseudo-terminal for COM1"
"$here/scripts/wine-com.sh" map 1 "$(cat "$work/pty")"
# Qt's warnings to standard error, where they can be read (a windowed program's go elsewhere).
WINEQT_FORCE_STDERR_LOGGING=1 wine "$instdir_win\\kx20tool.exe" \
  > "$work/tool.out" 2> "$work/tool.err" < /dev/null &
tool_pid=$!
window=""
names=""
for _ in $(seq 1 600); do
  kill -0 "$tool_pid" 2> /dev/null \
    || fail "the installed kx20tool.exe ended: $(cat "$work/tool.out" "$work/tool.err")"
  names=""
  # A window may go between listing and asking (the splash closing): not an error.
  for id in $(xwininfo -root -children 2> /dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    name="$(LC_ALL=C.UTF-8 xprop -id "$id" _NET_WM_NAME 2> /dev/null \
      | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' || true)"
    [ -n "$name" ] && names+="'$name' "
    if [ "$name" = "$caption" ] \
      && xwininfo -id "$id" 2> /dev/null | grep -q 'Map State: IsViewable'; then
      window="$id"
    fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window '$caption' within 60 s; windows: ${names:-none}"
echo "  window '$caption' shown; all windows: $names"
! grep -q 'qtbase_zh_CN.qm) not found' "$work/tool.err" \
  || fail "the installed kx20tool.exe did not find Qt's Chinese texts: $(cat "$work/tool.err")"

# A picture of the window, once it has painted: kept for a look, and it must not be blank.
sleep 2
geometry="$(xwininfo -id "$window")"
geo() { sed -n "s/^ *$1: *\(-\?[0-9]*\).*/\1/p" <<< "$geometry"; }
mkdir -p "$shots"
colours="$(python3 "$here/scripts/xwd-to-png.py" "$work/fb/Xvfb_screen0" \
  "$(geo 'Absolute upper-left X')" "$(geo 'Absolute upper-left Y')" "$(geo Width)" \
  "$(geo Height)" "$shots/main-window.png")" || fail "no picture of the window"
[ "$colours" -gt 16 ] || fail "the window looks blank ($colours colours): $shots/main-window.png"
python3 "$here/scripts/xwd-to-png.py" "$work/fb/Xvfb_screen0" 0 0 1280 1024 \
  "$shots/screen.png" > /dev/null
echo "  picture of the window: $shots/main-window.png ($colours colours), screen: $shots/screen.png"
kill "$tool_pid" 2> /dev/null || true
wait "$tool_pid" 2> /dev/null || true
tool_pid=""
wineserver -k 2> /dev/null || true
wineserver -w

# 3. Silent uninstall: the uninstaller copies itself away and returns at once; wineserver -w
# waits until every process of the prefix, that copy too, has ended.
unset DISPLAY
timeout 120 wine "$instdir_win\\uninstall.exe" /S < /dev/null || fail "the uninstaller failed"
timeout 120 wineserver -w || fail "the uninstaller did not end within 120 s"
[ ! -e "$instdir" ] || fail "left behind in $instdir_win: $(cd "$instdir" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the start-menu folder '$product' is left behind"
if wine reg query "$uninst_key" /reg:64 > /dev/null 2>&1; then
  fail "the registry key $uninst_key is left behind"
fi
echo "  uninstalled: no folder, no start-menu entries, no registry key left"

# 4. The archive, unpacked into a folder of another name (blank and Chinese in it).
portable="$work/便携 版"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
top="$(find "$portable" -mindepth 1 -maxdepth 1)"
if [ "$(wc -l <<< "$top")" != 1 ] || [ ! -d "$top" ]; then
  fail "the archive does not hold one folder"
fi
# The same files as the installer's, the uninstaller aside.
diff "$work/installed.txt" <(cd "$top" && find . -type f | sort) > "$work/files.diff" \
  || fail "the archive's files differ from the installed ones: $(cat "$work/files.diff")"
check_version "$top/kx20ctl.exe" kx20ctl
check_version "$top/kx20tool.exe" kx20tool
echo "Windows package check passed: $(basename "$setup") $(basename "$zip")"
