#!/usr/bin/env bash
# The players' installer whole, as the release builds it: the launcher signed
# with a throwaway certificate made here, the installer built by makensis
# (signing its uninstaller and itself), the signatures checked with
# osslsigncode, then windows_install_test.exe run under Wine in a new prefix
# (scripts/lib/wine.sh: as Wine makes it, nothing added) with a home folder of
# its own, where Wine's desktop and profile folders lead, and at last the
# signatures of the installed executables.
#
#   installer_test.sh LAUNCHER_EXE DRIVER_EXE WORK_DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
launcher=$1
driver=$2
work=$3

rm -rf "$work"
mkdir -p "$work/home" "$work/installed"
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvo Online Test/O=Zelvo Online" \
  -addext extendedKeyUsage=codeSigning -keyout key.pem -out cert.pem >/dev/null 2>&1
export ZELVO_SIGN_CERT=$work/cert.pem ZELVO_SIGN_KEY=$work/key.pem
unset ZELVO_SIGN_TIMESTAMP_URL ZELVO_SIGN_KEY_PASSWORD_FILE

. "$repo/scripts/lib/windows_installer.sh"
cp "$launcher" ZelvoLauncher.exe
cp "$launcher" unsigned.exe
sign_windows_file ZelvoLauncher.exe
build_windows_installer ZelvoLauncher.exe ZelvoLauncher-Setup.exe

# A file verifies against the throwaway CA, with SHA-256 and the program's
# name; an unsigned one does not.
failures=0
verify() {
  local file=$1 out
  if ! out=$(osslsigncode verify -CAfile cert.pem -in "$file" 2>&1); then
    echo "installer_test: $file does not verify:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
    return
  fi
  for want in "Signature verification: ok" "Message digest algorithm  : SHA256" \
    "Text description: Zelvo Launcher" "Subject: /CN=Zelvo Online Test/O=Zelvo Online"; do
    if ! grep -qF "$want" <<<"$out"; then
      echo "installer_test: $file: no '$want' in:" >&2
      echo "$out" >&2
      failures=$((failures + 1))
    fi
  done
}
verify ZelvoLauncher.exe
verify ZelvoLauncher-Setup.exe
if osslsigncode verify -CAfile cert.pem -in unsigned.exe >/dev/null 2>&1; then
  echo "installer_test: an unsigned file verified" >&2
  failures=$((failures + 1))
fi

. "$repo/scripts/lib/wine.sh"
export HOME=$work/home
trap stop_wine_prefix EXIT
start_wine_prefix "$work/prefix"
if ZELVO_SETUP_EXE="Z:$work/ZelvoLauncher-Setup.exe" ZELVO_INSTALLED_COPY="Z:$work/installed" \
  "${wine[@]}" "$driver" </dev/null; then
  verify installed/ZelvoLauncher.exe
  verify installed/uninstall.exe
else
  failures=$((failures + 1))
fi
echo "installer_test: $failures failures"
[ "$failures" -eq 0 ]
