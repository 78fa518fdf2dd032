#!/usr/bin/env bash
# Signs Windows programs (Authenticode, SHA-256) with osslsigncode and a PKCS#12 certificate, in
# place. scripts/package-windows.sh calls it for kx20tool.exe and kx20ctl.exe, and makensis for the
# uninstaller (!uninstfinalize) and the setup (!finalize), whenever KX20_SIGN_PKCS12 is set.
#   scripts/sign-windows.sh FILE.exe...
#   KX20_SIGN_PKCS12=FILE          the certificate with its private key (.p12/.pfx)
#   KX20_SIGN_PASSWORD_FILE=FILE   a file whose first line is its password (preferred), or
#   KX20_SIGN_PASSWORD=...         the password in the environment
#   KX20_SIGN_TIMESTAMP_URL=URL    optional RFC 3161 time-stamp server, so that the signature stays
#                                  valid after the certificate expires
# The password never reaches a command line or the output: osslsigncode reads it from a file.
#   scripts/sign-windows.sh test-certificate DIR
# makes a throw-away root and a code-signing certificate issued by it in DIR (root.pem,
# signer.p12, password.txt), for the test command: sign with it, then
# `osslsigncode verify -CAfile DIR/root.pem -in FILE.exe`.
set -euo pipefail
umask 077
fail() {
  echo "sign-windows: $*" >&2
  exit 1
}
command -v osslsigncode > /dev/null || fail "osslsigncode is missing (scripts/install-deps.sh installs it)"

if [ "${1:-}" = test-certificate ]; then
  [ $# -eq 2 ] || fail "usage: $0 test-certificate DIR"
  command -v openssl > /dev/null || fail "openssl is missing"
  dir="$2"
  mkdir -p "$dir"
  openssl rand -hex 16 > "$dir/password.txt"
  cat > "$dir/signer.ext" << 'EOT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOT
  openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 2 -subj "/CN=kx20tool test root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/root.key" -out "$dir/root.pem" 2> /dev/null
  openssl req -newkey rsa:3072 -nodes -sha256 -subj "/CN=Corvane test code signing" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2> /dev/null
  openssl x509 -req -in "$dir/signer.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" \
    -CAcreateserial -days 2 -sha256 -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2> /dev/null
  openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$dir/root.pem" \
    -passout "file:$dir/password.txt" -out "$dir/signer.p12"
  rm -f "$dir/root.key" "$dir/signer.key" "$dir/signer.csr"
  exit 0
fi

[ $# -ge 1 ] || fail "usage: $0 FILE.exe... (with KX20_SIGN_PKCS12 set) | test-certificate DIR"
[ -n "${KX20_SIGN_PKCS12:-}" ] || fail "KX20_SIGN_PKCS12 names no certificate"
[ -f "$KX20_SIGN_PKCS12" ] || fail "no certificate file $KX20_SIGN_PKCS12"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -n "${KX20_SIGN_PASSWORD_FILE:-}" ]; then
  [ -r "$KX20_SIGN_PASSWORD_FILE" ] || fail "cannot read the password file $KX20_SIGN_PASSWORD_FILE"
  head -n 1 "$KX20_SIGN_PASSWORD_FILE" | tr -d '\r\n' > "$work/password"
elif [ -n "${KX20_SIGN_PASSWORD+set}" ]; then
  printf '%s' "$KX20_SIGN_PASSWORD" > "$work/password"
else
  fail "no password: set KX20_SIGN_PASSWORD_FILE or KX20_SIGN_PASSWORD"
fi
timestamp=()
if [ -n "${KX20_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$KX20_SIGN_TIMESTAMP_URL")
fi
for file in "$@"; do
  [ -f "$file" ] || fail "no file $file"
  rm -f "$work/signed"
  if ! osslsigncode sign -pkcs12 "$KX20_SIGN_PKCS12" -readpass "$work/password" -h sha256 \
    -n "KX20 调试软件" -i "https://www.corvane.example/" "${timestamp[@]}" \
    -in "$file" -out "$work/signed" > "$work/log" 2>&1; then
    fail "signing $(basename "$file") failed: $(cat "$work/log")"
  fi
  # In place, keeping the file's mode.
  cat "$work/signed" > "$file"
  echo "signed $(basename "$file")" >&2
done
