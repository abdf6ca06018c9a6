# Sourced by scripts: the players' installer of the Windows launcher and the
# signing of what goes into it.
#
# windows_signing_wanted: true when ZELVO_SIGN_CERT and ZELVO_SIGN_KEY are set.
# sign_windows_file FILE: signs FILE in place (scripts/windows/sign).
# build_windows_installer EXE OUTFILE: makensis builds the Russian installer
#   of EXE (signed before, when signing is wanted) into OUTFILE; the
#   uninstaller inside and OUTFILE itself are signed when signing is wanted.
_windows_installer_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

windows_signing_wanted() {
  [ -n "${ZELVO_SIGN_CERT:-}" ] && [ -n "${ZELVO_SIGN_KEY:-}" ]
}

sign_windows_file() {
  "$_windows_installer_repo/scripts/windows/sign" "$1"
}

build_windows_installer() {
  local exe=$1 outfile=$2 version
  version=$(sed -n 's/^project(ZelvoLauncher VERSION \([0-9.]*\).*/\1/p' \
    "$_windows_installer_repo/CMakeLists.txt")
  local defines=(
    "-DVERSION=$version"
    "-DEXE=$(realpath "$exe")"
    "-DICON=$_windows_installer_repo/ui/resources/launcher.ico"
    "-DOUTFILE=$(realpath -m "$outfile")"
  )
  if windows_signing_wanted; then
    defines+=("-DSIGN=$_windows_installer_repo/scripts/windows/sign")
  fi
  local log
  log=$(mktemp)
  if ! makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" \
    "$_windows_installer_repo/scripts/windows/installer.nsi" >"$log" 2>&1; then
    echo "build_windows_installer: makensis failed:" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
