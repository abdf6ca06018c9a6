# Sourced by scripts: an unprivileged user for the tests that root passes
# for the wrong reason (a read-only file or folder stops everyone but root)
# or skips. CI runs as root; these functions need root.
test_user=zelvo-test

# Creates the user once, and lets it reach this checkout (the sources hold the
# test data) and write into the build folder given, where ctest keeps its logs
# and some tests write next to their executable.
prepare_test_user() {
  local build=$1 dir
  if ! id -u "$test_user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$test_user"
  fi
  # Every folder above the checkout must let it pass; only this user gets in
  # where ACLs exist, everyone else where they do not.
  dir=$(dirname "$(pwd -P)")
  while [ "$dir" != / ]; do
    if ! as_test_user test -x "$dir"; then
      setfacl -m "u:$test_user:x" "$dir" 2>/dev/null || chmod o+x "$dir"
    fi
    dir=$(dirname "$dir")
  done
  if ! as_test_user test -r tests/data/config/launcher_full.json; then
    chmod -R o+rX .
  fi
  chgrp -R "$test_user" "$build"
  chmod -R g+rwX "$build"
  # Root's PATH may name folders of root's own (~/.local/bin) where a program
  # lookup would end in "permission denied" instead of "not found".
  local entry entries path=
  IFS=: read -r -a entries <<<"$PATH"
  for entry in "${entries[@]}"; do
    if as_test_user test -x "$entry"; then path=${path:+$path:}$entry; fi
  done
  test_user_path=$path
}

# Runs a command as the test user, with a home folder of its own.
as_test_user() {
  setpriv --reuid="$test_user" --regid="$test_user" --init-groups \
    env HOME="${test_user_home:-/nonexistent}" PATH="${test_user_path:-$PATH}" "$@"
}

# Runs a command as the test user with a fresh home folder, removed afterwards.
run_as_test_user() {
  local rc=0
  test_user_home=$(mktemp -d)
  chown "$test_user:$test_user" "$test_user_home"
  as_test_user "$@" || rc=$?
  rm -rf "$test_user_home"
  test_user_home=
  return $rc
}
