# Sourced by scripts: fetch_debian_source PACKAGE VERSION FOLDER downloads
# Debian's source package PACKAGE at VERSION (.dsc and its tarballs) into
# FOLDER, unless they are there. apt needs a deb-src line for that: one is
# added, for each Debian archive apt already uses, when none serves it.
# Whether apt knows the source of PACKAGE at VERSION. grep reads the whole
# list: one that stopped at the first match would fail the pipe under
# pipefail.
has_debian_source() {
  apt-cache showsrc "$1" 2>/dev/null | grep -c "^Version: $2\$" >/dev/null
}

fetch_debian_source() {
  local package=$1 version=$2 folder=$3
  if ls "$folder"/*.dsc >/dev/null 2>&1; then return 0; fi
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  if ! has_debian_source "$package" "$version"; then
    local list=/etc/apt/sources.list.d/zelvo-deb-src.sources entries= f uri suite components
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$list" ] && grep -qi 'debian' "$f" || continue
      entries+="$(sed -e 's/^Types:.*/Types: deb-src/' "$f")"$'\n\n'
    done
    if [ -f /etc/apt/sources.list ]; then
      # One-line entries, written in the same deb822 form.
      while read -r _ uri suite components; do
        entries+="Types: deb-src"$'\n'"URIs: $uri"$'\n'"Suites: $suite"$'\n'"Components: $components"$'\n\n'
      done < <(grep '^deb [^[]*debian' /etc/apt/sources.list || true)
    fi
    if [ -z "$entries" ]; then
      echo "no Debian archive in apt's sources to take the source of $package from" >&2
      return 1
    fi
    if ! printf '%s' "$entries" | cmp -s - "$list"; then
      echo "adding Debian's source archives to apt ($list)" >&2
      printf '%s' "$entries" | $sudo tee "$list" >/dev/null
    fi
    # Another apt run may hold the lock: wait for it rather than fail.
    if ! $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >&2; then
      echo "apt-get update failed; the source of $package cannot be fetched" >&2
      return 1
    fi
    if ! has_debian_source "$package" "$version"; then
      echo "Debian's archive has no source of $package at version $version" >&2
      return 1
    fi
  fi
  echo "fetching the source of $package $version" >&2
  mkdir -p "$folder"
  (cd "$folder" && apt-get source --download-only --only-source "$package=$version" >"$folder/.fetch.log" 2>&1) || {
    cat "$folder/.fetch.log" >&2
    return 1
  }
  rm -f "$folder/.fetch.log"
}
