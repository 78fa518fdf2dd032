#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, with cmake, dpkg-query and the two programs stood in for:
# without a display it stops before installing or building; with one it asks only for the run set,
# builds kx20ctl too, and starts the window set to COM1 at the virtual module's rate.
#   check-run-sh.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/shim" "$work/build/bin"
cat > "$work/shim/cmake" <<EOF
#!/bin/sh
echo "\$*" >> "$work/cmake.log"
EOF
cat > "$work/shim/dpkg-query" <<EOF
#!/bin/sh
for a; do p="\$a"; done
echo "\$p" >> "$work/queried"
printf 'install ok installed'
EOF
cat > "$work/build/bin/kx20-sim" <<'EOF'
#!/bin/sh
echo ready
exec sleep 30
EOF
cat > "$work/build/bin/kx20tool" <<EOF
#!/bin/sh
echo "\$*" > "$work/tool.args"
cp "\$2" "$work/tool.ini"
EOF
chmod +x "$work/shim/"* "$work/build/bin/"*

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/shim:$PATH" \
    KX20_BUILD_DIR="$work/build" "$@" "$src/scripts/run.sh" > "$work/out" 2> "$work/err"
}

# No display: one hint, nothing installed or built.
status=0
run || status=$?
[ "$status" -eq 1 ] || fail "without a display run.sh ended with $status, not 1"
grep -q 'xvfb-run scripts/run.sh' "$work/err" || fail "no xvfb-run hint: $(cat "$work/err")"
[ ! -e "$work/cmake.log" ] && [ ! -e "$work/queried" ] || fail "installed or built without a display"

# With a display: the run set, kx20ctl built, the window at the module's rate.
run env DISPLAY=:99 || fail "run.sh failed: $(cat "$work/err")"
diff <(sort "$work/queried") <("$src/scripts/install-deps.sh" --list run | sort) \
  || fail "run.sh did not ask for exactly the run set"
grep -q -- '--build .*--target .*kx20ctl' "$work/cmake.log" || fail "kx20ctl not built: $(cat "$work/cmake.log")"
grep -qx 'Baudrate=5' "$work/tool.ini" || fail "the window is not set to 9600: $(cat "$work/tool.ini")"
grep -qx 'ComPort=0' "$work/tool.ini" || fail "the window is not set to COM1: $(cat "$work/tool.ini")"
grep -qx 'ComPortName=COM1' "$work/tool.ini" || fail "the window is not set to COM1 by name: $(cat "$work/tool.ini")"
echo "run.sh: display checked first, run set only, kx20ctl built, window at 9600 on COM1"
