#!/usr/bin/env bash
# Starts kx20tool on the offscreen platform and checks, from the files its process has mapped,
# that it loaded Qt's Chinese texts: QTranslator maps the catalogue it loads. This sees the
# program itself, where the catalogue's own test only sees the function that loads it.
#   check-qt-texts-loaded.sh <kx20tool>
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# No automatic port numbers: the machine's own serial devices are left alone.
printf '[Ports]\nAutoNumber=false\n' > "$work/kx20tool.ini"
QT_QPA_PLATFORM=offscreen "$tool" --settings "$work/kx20tool.ini" > "$work/out" 2>&1 < /dev/null &
pid=$!
for _ in $(seq 1 150); do
  if grep -q '/qtbase_zh_CN\.qm$' "/proc/$pid/maps" 2>/dev/null; then
    echo "$(basename "$tool") loaded $(grep -o '/[^ ]*/qtbase_zh_CN\.qm$' "/proc/$pid/maps" | head -n 1)"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$(basename "$tool") ended before loading Qt's Chinese texts:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  sleep 0.1
done
echo "$(basename "$tool") did not load qtbase_zh_CN.qm within 15 s" >&2
cat "$work/out" >&2
exit 1
