#!/usr/bin/env bash
# Makes the Windows setup program from a staging folder (what scripts/package-windows.sh deploys):
# the file lists the installer and uninstaller work by, then makensis. Signed as it is made when a
# certificate is given (scripts/sign-windows.sh: the uninstaller inside it and the setup itself).
#   scripts/make-windows-setup.sh STAGE OUTFILE VERSION
#   KX20_SIGN_PKCS12 ...          see scripts/sign-windows.sh
#   KX20_WIN_SETUP_COMPRESSOR=zlib  another compressor than the release's solid LZMA (faster; the
#                                 package check's throw-away older build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
fail() {
  echo "make-windows-setup: $*" >&2
  exit 1
}
[ $# -eq 3 ] || fail "usage: $0 STAGE OUTFILE VERSION"
stage="$(realpath "$1")"
setup="$(realpath -m "$2")"
version="$3"
[ -f "$stage/kx20tool.exe" ] || fail "no kx20tool.exe in $stage"
[[ "$version" =~ ^[0-9]+(\.[0-9]+){1,2}$ ]] || fail "not a version: $version"

# The lists, made from the staging folder: the uninstaller deletes exactly these, then each folder
# once empty, deepest first; the same as installed-files.txt, which a later setup reads to remove
# what it no longer ships. Paths in the folder are plain ASCII (the lists are read as such).
lists="$(dirname "$setup")/nsis-$(basename "$setup" .exe)"
rm -rf "$lists"
mkdir -p "$lists"
files="$(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
dirs="$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r)"
! LC_ALL=C grep -q '[^ -~]' <<< "$files" || fail "a file name in $stage is not plain ASCII"
! grep -q '"' <<< "$files" || fail "a file name in $stage holds a quote"
winpath() { printf '%s' "${1//\//\\}"; }
{
  (cd "$stage" && find . -type d | sed 's|^\./\?||' | LC_ALL=C sort) | while read -r dir; do
    echo "SetOutPath \"\$INSTDIR$([ -n "$dir" ] && printf '\\%s' "$(winpath "$dir")")\""
    (cd "$stage" && find "./$dir" -maxdepth 1 -type f | sed 's|^\./||; s|^/||' | LC_ALL=C sort) \
      | while read -r f; do echo "File \"$stage/$f\""; done
  done
} > "$lists/files.nsh"
{
  while read -r f; do echo "Delete \"\$INSTDIR\\$(winpath "$f")\""; done <<< "$files"
  [ -z "$dirs" ] || while read -r d; do echo "RMDir \"\$INSTDIR\\$(winpath "$d")\""; done <<< "$dirs"
} > "$lists/unfiles.nsh"
{
  while read -r f; do winpath "$f"; printf '\r\n'; done <<< "$files"
  [ -z "$dirs" ] || while read -r d; do winpath "$d\\"; printf '\r\n'; done <<< "$dirs"
} > "$lists/installed-files.txt"
tr -d '\r' < "$lists/installed-files.txt" | while read -r entry; do
  echo "StrCmp \$R5 \"$entry\" shipped"
done > "$lists/shipped.nsh"

sign=()
if [ -n "${KX20_SIGN_PKCS12:-}" ]; then
  sign=(-DSIGN="$here/scripts/sign-windows.sh")
fi
compressor=()
if [ -n "${KX20_WIN_SETUP_COMPRESSOR:-}" ]; then
  compressor=("-XSetCompressor /FINAL $KX20_WIN_SETUP_COMPRESSOR")
fi
rm -f "$setup"
size_kb="$(du -sk "$stage" | cut -f1)"
makensis -INPUTCHARSET UTF8 -V2 "${compressor[@]}" -DVERSION="$version" -DSTAGE="$stage" \
  -DICON="$here/packaging/windows/kx20tool.ico" -DFILES="$lists/files.nsh" \
  -DUNFILES="$lists/unfiles.nsh" -DSHIPPED="$lists/shipped.nsh" \
  -DLIST="$lists/installed-files.txt" -DSIZE_KB="$size_kb" "${sign[@]}" \
  -DOUTFILE="$setup" "$here/packaging/windows/kx20tool.nsi" >&2
[ -s "$setup" ] || fail "makensis made no installer"
