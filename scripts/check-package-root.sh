#!/usr/bin/env bash
# Checks a built package as a user meets it on a fresh machine: installs it with apt into a
# fresh minimal Debian root (mmdebstrap --variant=apt), runs the three programs there without a
# display (--help, --version, the window's one-line refusal, the window's pictures against the
# installed kx20-sim), renders every manual page under the C and the UTF-8 locale, validates the
# desktop entry, checks the udev rule for the USB-serial adapters, purges the package and compares the root's files with those before.
#   scripts/check-package-root.sh build-package/kx20tool_<version>_<arch>.deb [screenshot folder]
# Needs root (chroot, mounts). Where the root cannot be made (no mmdebstrap, no network) it says
# "skipped: ..." and ends well. The root's tarball and the downloaded packages are kept in
# ~/.cache/kx20/package-root (KX20_CACHE_DIR) for the next run; KX20_DEBIAN_MIRROR picks the
# archive.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(realpath "$1")"
shots="$(realpath -m "${2:-$(dirname "$deb")/screenshots-root}")"
mirror="${KX20_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm
# A folder of its own beside the Windows SDK and wine prefix of the same cache.
cache="${KX20_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kx20/package-root}"
arch="$(dpkg --print-architecture)"
tarball="$cache/$suite-apt-$arch.tar"
started=$SECONDS

fail() {
  echo "package check in a fresh root: $*" >&2
  exit 1
}
skip() {
  echo "package check in a fresh root: skipped: $*"
  exit 0
}

[ "$(id -u)" = 0 ] || skip "needs root for chroot and mounts"
command -v mmdebstrap > /dev/null || skip "mmdebstrap is not installed (scripts/install-deps.sh test)"

work="$(mktemp -d)"
root="$work/root"
mounts=()
sim_started=0
cleanup() {
  if [ "$sim_started" = 1 ]; then
    chroot "$root" /bin/sh -c 'kill $(cat /tmp/sim.pid) 2>/dev/null' || true
  fi
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${mounts[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The minimal root, made once and kept: a month-old one is made anew.
mkdir -p "$cache/archives"
if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +30)" ]; then
  echo "Minimal $suite root from $tarball"
else
  echo "Making a minimal $suite root (mmdebstrap --variant=apt, $mirror)"
  rm -rf "${tarball%.tar}.new.tar"
  if ! mmdebstrap --quiet --variant=apt --format=tar "$suite" "${tarball%.tar}.new.tar" "$mirror" \
    > "$work/mmdebstrap.log" 2>&1; then
    rm -rf "${tarball%.tar}.new.tar"
    skip "the minimal root could not be made: $(tail -n 1 "$work/mmdebstrap.log")"
  fi
  mv "${tarball%.tar}.new.tar" "$tarball"
fi
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# /proc for apt and dpkg, a pseudo-terminal instance of its own for kx20-sim.
mount -t proc proc "$root/proc" && mounts+=("$root/proc") || fail "cannot mount /proc in the root"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" \
  && mounts+=("$root/dev/pts") || fail "cannot mount /dev/pts in the root"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx" && mounts+=("$root/dev/ptmx") \
  || fail "cannot bind /dev/ptmx in the root"

# As a user on a console: no display, no Qt platform, a plain environment.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG="${KX20_ROOT_LANG:-C.UTF-8}" TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in_root() {
  in_root apt-get -q -y -o Dpkg::Use-Pty=0 --no-install-recommends "$@" > "$work/apt.log" 2>&1 \
    || fail "apt-get $1 in the root failed: $(tail -n 20 "$work/apt.log")"
}

# The downloaded packages of earlier runs go in and the new ones come back out.
cp "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
if ! in_root apt-get -q update > "$work/apt.log" 2>&1; then
  skip "the root's apt-get update failed (no network?): $(tail -n 1 "$work/apt.log")"
fi

# The dependencies first, so that the files before and after the package can be compared.
depends="$(dpkg-deb -f "$deb" Depends)"
apt_in_root satisfy "$depends"
snapshot() {
  (cd "$root" && find . -xdev \
    \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run -o -path ./tmp \
    -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt \
    -o -path './var/lib/dpkg/*' -a ! -path './var/lib/dpkg/info*' \) -prune -o -print) | sort
}
snapshot > "$work/before.txt"

cp "$deb" "$root/tmp/"
apt_in_root install "/tmp/$(basename "$deb")"
cp -n "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null || true
version="$(dpkg-deb -f "$deb" Version)"
echo "  installed with apt into a fresh $suite root: $(basename "$deb")"

# --help and --version without a display, as printed on a console.
for p in kx20tool kx20-sim kx20ctl; do
  in_root "$p" --help > "$work/help" 2> "$work/err" < /dev/null \
    || fail "$p --help failed in the root: $(cat "$work/err")"
  grep -q "$p" "$work/help" || fail "$p --help does not name the program: $(cat "$work/help")"
  ! grep -q '??' "$work/help" || fail "$p --help shows question marks: $(grep '??' "$work/help")"
  out="$(in_root "$p" --version 2> "$work/err" < /dev/null)" \
    || fail "$p --version failed in the root: $(cat "$work/err")"
  [ "${out%%$'\n'*}" = "$p $version" ] \
    || fail "$p --version printed '${out%%$'\n'*}', expected '$p $version'"
  grep -i -e 'abort' -e 'reinstalling' "$work/err" && fail "$p printed Qt's abort: $(cat "$work/err")"
done
echo "  --help and --version of kx20tool, kx20-sim and kx20ctl without a display"

# The window's start says in one line that there is no display, and ends with 1.
rc=0
in_root kx20tool > /dev/null 2> "$work/err" < /dev/null || rc=$?
grep -v '^QStandardPaths: ' "$work/err" > "$work/said" || true
[ "$rc" = 1 ] && [ "$(wc -l < "$work/said")" = 1 ] \
  || fail "kx20tool without a display: exit $rc, said: $(cat "$work/err")"
echo "  kx20tool without a display: exit 1, $(cat "$work/said")"

# The window's pictures, against the installed virtual module as COM1.
in_root /bin/sh -c 'kx20-sim --link /tmp/kx20-com1 > /tmp/sim.out 2> /tmp/sim.log < /dev/null &
echo $! > /tmp/sim.pid'
sim_started=1
for _ in $(seq 1 100); do
  grep -q '^ready' "$root/tmp/sim.out" 2> /dev/null && break
  sleep 0.1
done
grep -q '^ready' "$root/tmp/sim.out" || fail "kx20-sim did not start in the root: $(cat "$root/tmp/sim.log")"
printf '[Ports]\nCOM1=/tmp/kx20-com1\nAutoNumber=false\n' > "$root/tmp/kx20tool.ini"
in_root kx20tool --settings /tmp/kx20tool.ini --screenshot-dir /tmp/shots > /dev/null \
  2> "$work/err" < /dev/null || fail "kx20tool's pictures failed in the root: $(cat "$work/err")"
in_root /bin/sh -c 'kill $(cat /tmp/sim.pid)' || true
sim_started=0
rm -rf "$shots"
mkdir -p "$shots"
for shot in splash main trend; do
  cp "$root/tmp/shots/$shot.png" "$shots/" 2> /dev/null || fail "no picture $shot.png from the root"
  colours="$(/usr/bin/python3 "$here/scripts/png-colours.py" "$shots/$shot.png")" \
    || fail "$shots/$shot.png is no PNG the check can read"
  [ "$colours" -gt 16 ] || fail "the picture $shot.png looks blank ($colours colours): $shots/$shot.png"
done
echo "  the window's pictures in the root: $shots/splash.png $shots/main.png $shots/trend.png"

# Every manual page the package installs, as man shows it: in the UTF-8 locale without a single
# warning, in the C locale without any but those for the characters ASCII lacks; never a run of
# question marks (a page made in the C locale), never a broken macro.
mapfile -t pages < <(in_root dpkg -L kx20tool | grep '^/usr/share/man/.*\.gz$')
[ "${#pages[@]}" -ge 3 ] || fail "the package holds ${#pages[@]} manual pages, expected 3"
for page in "${pages[@]}"; do
  name="$(basename "$page" .gz)"
  zcat "$root$page" > "$work/$name"
  ! grep -q '??' "$work/$name" || fail "$page holds question marks: $(grep -m 3 '??' "$work/$name")"
  groff -k -Tutf8 -ww -z -man "$work/$name" 2> "$work/warn" || true
  [ ! -s "$work/warn" ] || fail "groff warns on $page: $(cat "$work/warn")"
  for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man -l "$work/$name" > "$work/shown" 2> "$work/warn" \
      || fail "man -l $page failed under $locale: $(cat "$work/warn")"
    if [ "$locale" = C ]; then
      grep -v "warning: can't find special character 'u[0-9A-F]*'" "$work/warn" > "$work/w" || true
      mv "$work/w" "$work/warn"
    fi
    [ ! -s "$work/warn" ] || fail "man -l $page under $locale warns: $(head -n 5 "$work/warn")"
    ! grep -q '??' "$work/shown" \
      || fail "man -l $page under $locale shows question marks: $(grep -m 3 '??' "$work/shown")"
    [ "$(wc -l < "$work/shown")" -gt 20 ] || fail "man -l $page under $locale is nearly empty"
  done
done
echo "  ${#pages[@]} manual pages rendered under C and C.UTF-8: no warnings, no question marks"

# The udev rule that lets the user at the seat open the USB-serial adapters: in a folder udev
# reads, named to sort before the seat rules that act on its tag, and never a world-writable mode.
rule="$(in_root dpkg -L kx20tool | grep '^/usr/lib/udev/rules\.d/.*\.rules$')" \
  || fail "the package has no udev rule"
[ "$(wc -l <<< "$rule")" = 1 ] || fail "the package has more than one udev rule: $rule"
[[ "$(basename "$rule")" < 73-seat-late.rules ]] \
  || fail "$rule sorts after 73-seat-late.rules, whose uaccess step would miss its tag"
rules="$(grep -v '^#' "$root$rule" | grep -v '^$')"
! grep -q 'MODE' <<< "$rules" || fail "$rule sets a mode: $(grep MODE <<< "$rules")"
! grep -q 'GROUP\|OWNER' <<< "$rules" || fail "$rule changes a device's owner or group"
for adapter in ch341 cp210x ftdi_sio pl2303 cdc_acm 1a86 10c4 0403 067b; do
  grep 'TAG+="uaccess"' <<< "$rules" | grep -q "$adapter" || fail "$rule gives no uaccess for $adapter"
done
# Every line that tags a device is limited to serial devices.
! grep 'TAG+=' <<< "$rules" | grep -vq 'SUBSYSTEM=="tty"' \
  || fail "$rule tags more than serial devices: $(grep 'TAG+=' <<< "$rules" | grep -v 'SUBSYSTEM=="tty"')"
echo "  udev rule $rule: uaccess for the USB-serial adapters, before 73-seat-late.rules, no mode"

entry="$(in_root dpkg -L kx20tool | grep '^/usr/share/applications/.*\.desktop$')" \
  || fail "the package has no desktop entry"
desktop-file-validate "$root$entry" || fail "the installed desktop entry does not validate"
echo "  desktop entry $entry valid"

# Purged, the package leaves nothing behind.
apt_in_root purge kx20tool
snapshot > "$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" > "$work/files.diff"; then
  fail "the purge left the root otherwise than before the package: $(cat "$work/files.diff")"
fi
echo "  purged: the root's files are those before the package"
echo "Package check in a fresh $suite root passed in $((SECONDS - started)) s"
