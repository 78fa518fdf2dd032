#!/usr/bin/env bash
# Checks the Windows installer and the portable archive as a user meets them, under wine in a
# throw-away prefix:
#  - an older build of the same setup (the archive's files, one more, version 0.9) installed for the
#    current user, then this one over it: the file the new version no longer ships is gone, the
#    user's own file in the folder and their settings stay; the older setup then refuses to
#    replace it silently (exit 4) unless /AllowDowngrade;
#  - the installed files, start-menu entries, the Apps entry under the user, kx20ctl in App Paths
#    and on the user's PATH (found by name from a console elsewhere);
#  - setup and uninstaller refused (exit 3, nothing changed on disk or in the registry) while a
#    program holds the running mark (global or session mutex) or keeps its .exe open, and while the
#    installed kx20tool.exe runs; both succeed once it has ended;
#  - both installed programs run (--version; the window under Xvfb on the windows platform, its
#    caption read from X, a picture of it kept);
#  - the uninstall leaves the prefix's files and registry as before the first install; the same
#    for all users (/AllUsers);
#  - the archive unpacked elsewhere: the same files plus the portable marker, the programs run.
# The installed programs run without the build's DLL paths: what they need must be in their folder.
# With KX20_SIGN_CHECK_ROOT=root.pem every program, the setup and the installed uninstaller must
# carry a signature that osslsigncode verifies against that root.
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
for tool in wine wineserver Xvfb xwininfo xprop unzip iconv python3 x86_64-w64-mingw32-gcc; do
  command -v "$tool" > /dev/null || fail "$tool is missing"
done
sign_root="${KX20_SIGN_CHECK_ROOT:-}"
if [ -n "$sign_root" ]; then
  sign_root="$(realpath "$sign_root")"
  command -v osslsigncode > /dev/null || fail "osslsigncode is missing"
fi

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
xvfb_pid=""
tool_pid=""
port_pid=""
hold_pid=""
cleanup() {
  exec 7>&- 2> /dev/null || true
  for pid in $hold_pid $tool_pid $xvfb_pid $port_pid; do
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
# One server for the many short wine calls below instead of one started (and the prefix looked
# over) for each.
wineserver -p

drive_c="$WINEPREFIX/drive_c"
uninst_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\KX20'
app_path_key='Software\Microsoft\Windows\CurrentVersion\App Paths\kx20ctl.exe'
echo "Installer $(basename "$setup"), archive $(basename "$zip"), version $version"

# A Windows path of the prefix as a path here.
unix_path() {
  local p="${1//\\//}"
  printf '%s/%s' "$drive_c" "${p#[Cc]:/}"
}
# The .reg text of a key of the 64-bit registry, "" when it is not there.
reg_text() {
  rm -f "$work/key.reg"
  wine reg export "$1" "$work/key.reg" /reg:64 /y > /dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r' | sed '1{/^\xef\xbb\xbf/s///}'
}
reg_value() { # <.reg text> <name>
  sed -n "s/^\"$2\"=//p" <<< "$1"
}
expect_value() { # <.reg text> <key name for the message> <name> <value as .reg writes it>
  [ "$(reg_value "$1" "$3")" = "$4" ] || fail "$2: $3 is $(reg_value "$1" "$3"), expected $4"
}
# What the setup and the uninstaller may change, for comparing before and after: the files of the
# prefix's drive (temporary folders aside) with size and time, its folders (whose times change with
# what comes and goes in them), and the registry keys they write.
state() {
  (cd "$drive_c" && find . \( -ipath '*/temp' -o -path ./windows \) -prune \
    -o -type d -printf '%p/\n' -o -printf '%p %s %T@\n') | LC_ALL=C sort
  for root in HKCU HKLM; do
    echo "[$root uninstall]"
    reg_text "$root\\$uninst_key"
    echo "[$root app path]"
    reg_text "$root\\$app_path_key"
  done
  echo "[user environment]"
  reg_text 'HKCU\Environment'
  echo "[machine environment]"
  reg_text 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
}
expect_state() { # <file of an earlier state> <what happened>
  state > "$work/state.now"
  diff "$1" "$work/state.now" > "$work/state.diff" \
    || fail "$2 changed the installation: $(head -n 40 "$work/state.diff")"
}
# Runs a setup or uninstaller silently and checks its exit code.
expect_exit() { # <expected code> <what> <program> <arguments...>
  local want="$1" what="$2" rc=0
  shift 2
  timeout 300 wine "$@" < /dev/null > /dev/null 2>&1 || rc=$?
  [ "$rc" = "$want" ] || fail "$what: exit $rc, expected $want"
}
# The uninstaller as a script runs it to learn its exit code: a copy run in place of the
# installation (the uninstaller itself copies itself away and returns at once). "_?=" takes the
# rest of the line unquoted, blanks and all, which only a batch file hands over as written.
uninstall_waiting() { # <expected code> <what> <installation folder as Windows path>
  cp "$(unix_path "$3")/uninstall.exe" "$work/uninstall-copy.exe"
  printf '@"%s" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "Z:${work//\//\\}\\uninstall-copy.exe" "$3" > "$work/uninstall-copy.bat"
  expect_exit "$1" "$2" cmd /c "Z:${work//\//\\}\\uninstall-copy.bat"
  rm -f "$work/uninstall-copy.exe" "$work/uninstall-copy.bat"
}
check_signature() { # <file>
  [ -n "$sign_root" ] || return 0
  osslsigncode verify -CAfile "$sign_root" -in "$1" > "$work/verify.log" 2>&1 \
    || fail "the signature of $(basename "$1") does not verify: $(tail -n 5 "$work/verify.log")"
}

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

# The stand-in for a running program: holds the running mark or a program's file.
x86_64-w64-mingw32-gcc -O2 -o "$work/hold-running-mark.exe" "$here/tests/windows/hold-running-mark.c" \
  || fail "cannot build the running-mark helper"
hold_start() { # global|local|none [Windows path of a file to hold]
  rm -f "$work/hold.in" "$work/hold.out"
  mkfifo "$work/hold.in"
  wine "$work/hold-running-mark.exe" "$@" < "$work/hold.in" > "$work/hold.out" 2>&1 &
  hold_pid=$!
  exec 7> "$work/hold.in"
  for _ in $(seq 1 300); do
    grep -q '^ready' "$work/hold.out" 2> /dev/null && return 0
    kill -0 "$hold_pid" 2> /dev/null || break
    sleep 0.1
  done
  fail "the running-mark helper did not start: $(cat "$work/hold.out")"
}
hold_stop() {
  exec 7>&-
  wait "$hold_pid" 2> /dev/null || true
  hold_pid=""
}

# 0. The older build: this one's files and one it no longer ships, version 0.9, unsigned.
older="$work/older"
mkdir -p "$older"
unzip -q "$zip" -d "$older"
older_stage="$(find "$older" -mindepth 1 -maxdepth 1 -type d)"
rm -f "$older_stage/kx20tool.portable"
mkdir -p "$older_stage/oldplugins"
echo "shipped only by 0.9" > "$older_stage/oldplugins/retired.dll"
echo "shipped only by 0.9" > "$older_stage/retired.txt"
(unset KX20_SIGN_PKCS12; KX20_WIN_SETUP_COMPRESSOR=zlib \
  "$here/scripts/make-windows-setup.sh" "$older_stage" "$work/older-setup.exe" 0.9) \
  > "$work/older.log" 2>&1 || fail "the older setup could not be made: $(cat "$work/older.log")"

state > "$work/state.before"

# 1. The older build for the current user, then this one over it.
expect_exit 0 "the older setup's silent install" "$work/older-setup.exe" /S
user_reg="$(reg_text "HKCU\\$uninst_key")"
[ -n "$user_reg" ] || fail "the silent install made no Apps entry under the current user"
[ -z "$(reg_text "HKLM\\$uninst_key")" ] || fail "the per-user install wrote HKLM\\$uninst_key"
expect_value "$user_reg" "HKCU\\$uninst_key" DisplayVersion '"0.9"'
instdir_win="$(reg_value "$user_reg" InstallLocation | sed 's/^"//; s/"$//; s/\\\\/\\/g')"
instdir="$(unix_path "$instdir_win")"
case "$instdir_win" in
  *'\AppData\Local\Programs\KX20') ;;
  *) fail "installed for the user into $instdir_win, expected the user's programs folder" ;;
esac
[ -s "$instdir/retired.txt" ] || fail "the older build was not installed into $instdir_win"
# The user's own file beside the programs, and their settings.
echo "mine" > "$instdir/我的笔记.txt"
appdata="$(unix_path "$(wine cmd /c 'echo %APPDATA%' 2> /dev/null | tr -d '\r' | tail -n 1)")"
mkdir -p "$appdata"
printf '[Config]\r\nComPortName=COM9\r\n' > "$appdata/kx20tool.ini"
cp "$appdata/kx20tool.ini" "$work/settings.ini"

expect_exit 0 "the silent install over 0.9" "$setup" /S
user_reg="$(reg_text "HKCU\\$uninst_key")"
expect_value "$user_reg" "HKCU\\$uninst_key" DisplayVersion "\"$version\""
[ ! -e "$instdir/retired.txt" ] && [ ! -e "$instdir/oldplugins" ] \
  || fail "the upgrade left what the new version no longer ships: $(cd "$instdir" && ls -d retired.txt oldplugins 2>&1)"
[ "$(cat "$instdir/我的笔记.txt")" = mine ] || fail "the upgrade lost the user's file in the folder"
cmp -s "$appdata/kx20tool.ini" "$work/settings.ini" || fail "the upgrade changed the user's settings"
echo "  0.9 (one file more) installed for the user into $instdir_win, $version over it: that file gone, the user's file and settings kept"

# An older setup never silently replaces a newer installation; /AllowDowngrade lets it.
state > "$work/state.upgraded"
expect_exit 4 "the older setup over $version" "$work/older-setup.exe" /S
expect_state "$work/state.upgraded" "the refused downgrade"
expect_exit 0 "the older setup with /AllowDowngrade" "$work/older-setup.exe" /S /AllowDowngrade
expect_value "$(reg_text "HKCU\\$uninst_key")" "HKCU\\$uninst_key" DisplayVersion '"0.9"'
expect_exit 0 "the silent install over the downgrade" "$setup" /S
[ ! -e "$instdir/retired.txt" ] || fail "the second upgrade left retired.txt"
echo "  the older setup over it: refused silently (exit 4, nothing changed), done with /AllowDowngrade, upgraded again"
rm -f "$instdir/我的笔记.txt" "$appdata/kx20tool.ini"

# 2. What this version installed.
for f in kx20tool.exe kx20ctl.exe uninstall.exe installed-files.txt Qt6Core.dll Qt6Gui.dll \
  Qt6Widgets.dll Qt6SerialPort.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll \
  platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
  translations/qtbase_zh_CN.qm COPYING.txt licenses/LGPL-3.txt licenses/qt6-base.txt; do
  [ -s "$instdir/$f" ] || fail "$instdir_win\\$f was not installed"
done
[ ! -e "$instdir/Qt6Test.dll" ] || fail "Qt6Test.dll was installed"
[ ! -e "$instdir/kx20tool.portable" ] || fail "the installed copy carries the portable marker"
cmp -s <(tr -d '\r' < "$instdir/COPYING.txt") "$here/COPYING" \
  || fail "the installed COPYING.txt is not the licence of the source"
menu="$appdata/Microsoft/Windows/Start Menu/Programs/$product"
for lnk in "$product.lnk" "KX20 命令行 (kx20ctl).lnk"; do
  [ -s "$menu/$lnk" ] || fail "no start-menu entry '$lnk' in $menu"
done
(cd "$instdir" && find . -type f ! -path ./uninstall.exe ! -path ./installed-files.txt | sort) \
  > "$work/installed.txt"
# The list the next setup and the uninstaller go by names exactly the installed files.
diff <(sed 's|^\./||' "$work/installed.txt") \
  <(tr -d '\r' < "$instdir/installed-files.txt" | grep -v '\\$' | tr '\\' / | sort) \
  > "$work/files.diff" || fail "installed-files.txt is not what was installed: $(cat "$work/files.diff")"
for exe in kx20tool.exe kx20ctl.exe uninstall.exe; do
  check_signature "$instdir/$exe"
done
echo "  installed ($(wc -l < "$work/installed.txt") files), start-menu folder '$product' of the user"

# The Apps entry under the user, kx20ctl in App Paths and on the user's PATH.
key="HKCU\\$uninst_key"
win_reg="${instdir_win//\\/\\\\}"
expect_value "$user_reg" "$key" DisplayName "\"$product\""
expect_value "$user_reg" "$key" Publisher '"Corvane"'
expect_value "$user_reg" "$key" InstallLocation "\"$win_reg\""
expect_value "$user_reg" "$key" UninstallString "\"\\\"$win_reg\\\\uninstall.exe\\\"\""
expect_value "$user_reg" "$key" QuietUninstallString "\"\\\"$win_reg\\\\uninstall.exe\\\" /S\""
expect_value "$user_reg" "$key" NoModify 'dword:00000001'
expect_value "$user_reg" "$key" NoRepair 'dword:00000001'
[ -n "$(reg_value "$user_reg" DisplayIcon)" ] || fail "$key: no DisplayIcon"
grep -qxF "@=\"$win_reg\\\\kx20ctl.exe\"" <<< "$(reg_text "HKCU\\$app_path_key")" \
  || fail "HKCU\\$app_path_key does not name $instdir_win\\kx20ctl.exe"
out="$(cd "$work" && timeout 120 wine cmd /c 'cd /d C:\ && kx20ctl --version' < /dev/null 2> /dev/null | tr -d '\r')" || true
[ "$(first_line <<< "$out")" = "kx20ctl $version" ] \
  || fail "kx20ctl is not found by name from a console in C:\\: $out"
echo "  Apps entry: $(reg_value "$user_reg" DisplayName | tr -d '"') $(reg_value "$user_reg" DisplayVersion | tr -d '"'), $(reg_value "$user_reg" Publisher | tr -d '"'); kx20ctl by name from C:\\"

# 3. Setup and uninstaller refused while something runs, nothing changed; the running mark in
# either namespace, and a program file held open (a build from before the mark).
state > "$work/state.installed"
for holder in "global" "local" "none $instdir_win\\kx20tool.exe" "none $instdir_win\\kx20ctl.exe"; do
  # shellcheck disable=SC2086
  hold_start $holder
  expect_exit 3 "the setup while held ($holder)" "$setup" /S
  uninstall_waiting 3 "the uninstaller while held ($holder)" "$instdir_win"
  hold_stop
  expect_state "$work/state.installed" "the refused setup or uninstall ($holder)"
done
echo "  setup and uninstaller refused (exit 3, nothing changed) while the mark is held (global, session) or a program's file is open"

# 4. The installed programs.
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
state > "$work/state.installed"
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

# While the installed kx20tool.exe runs: the setup and the uninstaller refuse, and change nothing.
expect_exit 3 "the setup while kx20tool.exe runs" "$setup" /S
uninstall_waiting 3 "the uninstaller while kx20tool.exe runs" "$instdir_win"
kill -0 "$tool_pid" 2> /dev/null || fail "kx20tool.exe ended during the refused setup"
expect_state "$work/state.installed" "the setup or uninstall refused while kx20tool.exe runs"
echo "  while kx20tool.exe runs: setup and uninstaller refused (exit 3), nothing changed"
kill "$tool_pid" 2> /dev/null || true
wait "$tool_pid" 2> /dev/null || true
tool_pid=""
wineserver -k 2> /dev/null || true
wineserver -w
wineserver -p
"$here/scripts/wine-com.sh" unmap 1
kill "$port_pid" 2> /dev/null || true
wait "$port_pid" 2> /dev/null || true
port_pid=""
unset DISPLAY

# 5. Once it has ended the setup runs (the same files again), then the uninstaller, which leaves
# the prefix as it was before the first install. The uninstaller copies itself away and returns
# at once; wineserver -w waits until every process of the prefix, that copy too, has ended.
expect_exit 0 "the setup after kx20tool.exe ended" "$setup" /S
diff "$work/installed.txt" \
  <(cd "$instdir" && find . -type f ! -path ./uninstall.exe ! -path ./installed-files.txt | sort) \
  > "$work/files.diff" || fail "installing again changed the files: $(cat "$work/files.diff")"
# A server that ends with the last process, so that its end can be waited for.
wineserver -k 2> /dev/null || true
wineserver -w
timeout 120 wine "$instdir_win\\uninstall.exe" /S < /dev/null || fail "the uninstaller failed"
timeout 120 wineserver -w || fail "the uninstaller did not end within 120 s"
wineserver -p
# The user's programs folder itself may stay: Windows keeps it whether empty or not.
state | grep -v '^\./users/[^/]*/AppData/Local/Programs/$' > "$work/state.after"
grep -v '^\./users/[^/]*/AppData/Local/Programs/$' "$work/state.before" > "$work/state.before.cmp"
diff "$work/state.before.cmp" "$work/state.after" > "$work/state.diff" \
  || fail "the uninstall left the prefix otherwise than before the install: $(head -n 40 "$work/state.diff")"
echo "  installed again once it ended; uninstalled: files and registry as before the first install"

# 6. For all users: Program Files, the machine's Apps entry, App Paths and PATH; then removed.
expect_exit 0 "the silent install for all users" "$setup" /S /AllUsers
machine_reg="$(reg_text "HKLM\\$uninst_key")"
expect_value "$machine_reg" "HKLM\\$uninst_key" InstallLocation '"C:\\Program Files\\KX20"'
[ -z "$(reg_text "HKCU\\$uninst_key")" ] || fail "the install for all users wrote HKCU\\$uninst_key"
[ -s "$drive_c/Program Files/KX20/kx20tool.exe" ] || fail "nothing installed into C:\\Program Files\\KX20"
[ -s "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product/$product.lnk" ] \
  || fail "no start-menu entry for all users"
# (Queried, not exported: an export writes the expandable string as hex.)
wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path \
  2> /dev/null | grep -qiF 'C:\Program Files\KX20' || fail "C:\\Program Files\\KX20 is not on the machine's PATH"
uninstall_waiting 0 "the uninstaller for all users" 'C:\Program Files\KX20'
state | grep -v '^\./users/[^/]*/AppData/Local/Programs/$' > "$work/state.after"
diff "$work/state.before.cmp" "$work/state.after" > "$work/state.diff" \
  || fail "the uninstall for all users left the prefix otherwise than before: $(head -n 40 "$work/state.diff")"
echo "  for all users (/AllUsers): into C:\\Program Files\\KX20, machine Apps entry and PATH; uninstalled (exit 0), nothing left"

# 7. The archive, unpacked into a folder of another name (blank and Chinese in it).
portable="$work/便携 版"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
top="$(find "$portable" -mindepth 1 -maxdepth 1)"
if [ "$(wc -l <<< "$top")" != 1 ] || [ ! -d "$top" ]; then
  fail "the archive does not hold one folder"
fi
# The same files as the installer's, the uninstaller and its list aside, and the portable marker.
diff <(sort "$work/installed.txt" <(echo ./kx20tool.portable)) <(cd "$top" && find . -type f | sort) \
  > "$work/files.diff" || fail "the archive's files differ from the installed ones: $(cat "$work/files.diff")"
check_signature "$setup"
for exe in kx20tool.exe kx20ctl.exe; do
  check_signature "$top/$exe"
done
check_version "$top/kx20ctl.exe" kx20ctl
check_version "$top/kx20tool.exe" kx20tool
[ -z "$sign_root" ] || echo "  signatures verified against $(basename "$sign_root"): setup, uninstaller, both programs installed and in the archive"
echo "Windows package check passed: $(basename "$setup") $(basename "$zip")"
