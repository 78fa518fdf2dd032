#!/usr/bin/env bash
# The window captions on a real X server: the "未发现串口!" box is captioned exactly "警告" (Qt
# appends an application display name to every title on X11 unless the title ends with it), and
# the main window keeps its own caption.
#   check-captions.sh KX20TOOL
set -euo pipefail
tool="$1"
for needed in xvfb-run xwininfo xprop; do
  if ! command -v "$needed" >/dev/null; then
    echo "SKIP: $needed is not installed"
    exit 0
  fi
done
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
# No port at all: the load shows the box.
printf '[Ports]\nAutoNumber=false\n' >"$dir/kx20.ini"

# Under AddressSanitizer: libxkbcommon-x11, which the X11 platform loads, hands strndup a
# buffer without a terminating NUL, which strict string checks report; the check is not ours.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
# The real X11 platform, whatever the test environment sets for the other tests.
env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$dir" XDG_RUNTIME_DIR="$dir" xvfb-run -a bash -c '
  "$0" --settings "$1/kx20.ini" 2>"$1/stderr" &
  pid=$!
  # Until the box is mapped (the splash hands over after 1.5 s), at most 20 s.
  for _ in $(seq 1 200); do
    : >"$1/captions"
    for id in $(xwininfo -root -tree 2>/dev/null | grep -o "^ *0x[0-9a-f]*"); do
      xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n "s/^_NET_WM_NAME(UTF8_STRING) = //p" >>"$1/captions"
    done
    grep -q "警告" "$1/captions" && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$tool" "$dir"

status=0
if ! grep -qx '"警告"' "$dir/captions"; then
  echo "FAIL: no window captioned exactly \"警告\"; captions seen:"
  cat "$dir/captions"
  status=1
fi
if ! grep -qx '"KX20 调试软件 WWW.CORVANE.EXAMPLE"' "$dir/captions"; then
  echo "FAIL: the main window's caption is not its own; captions seen:"
  cat "$dir/captions"
  status=1
fi
[ "$status" -eq 0 ] && echo "captions as they should be"
exit "$status"
