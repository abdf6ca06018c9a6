# Sourced by scripts: a private Wine prefix for the Windows launcher and its
# tests. start_wine_prefix FOLDER makes FOLDER the prefix (never the home
# folder's), starts its wineserver and Wine's services with their output away
# from the caller's pipes (a service that inherits them keeps a reader such as
# CTest waiting for ever); stop_wine_prefix ends them. The prefix stays as
# Wine makes it, as a player's fresh system would be: no font files in its
# font folder (Wine lists its own Tahoma and the host's fonts), standard font
# smoothing without ClearType. Shortcuts made inside stay there: Wine's menu
# builder, which would copy them into the home folder's menus, is off.
# Wine runs with the address layout fixed: randomised, a new Wine process now
# and then finds the address of the system's shared page taken and ends at once
# ("failed to map the shared user data").
wine=(setarch x86_64 -R /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver

start_wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko installers.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$WINEPREFIX"
  # A server an interrupted run left on this prefix would refuse a second one.
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
    echo "wine: cannot start the wineserver of $WINEPREFIX" >&2
    return 1
  fi
  "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1
  "${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine_prefix() {
  if [ -n "${WINEPREFIX:-}" ]; then "$wineserver" -k 2>/dev/null || true; fi
}
