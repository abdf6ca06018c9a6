# Sourced by scripts: whether this shell already runs in the private network
# that scripts/in-private-network makes (only the loopback device).
# /proc/net/dev lists the devices of this process's own network namespace
# (/sys/class/net shows those of whoever mounted /sys).
in_private_network() {
  [ "${ZELVO_PRIVATE_NETWORK:-}" = 1 ] &&
    [ "$(awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); print }' /proc/net/dev)" = lo ]
}

# For the test scripts: runs this script again in the private network, after
# what needs the network; fails rather than loop when the namespace did not
# take.
enter_private_network() {
  if [ "${ZELVO_PRIVATE_NETWORK:-}" = 1 ]; then
    echo "$0: ZELVO_PRIVATE_NETWORK=1, but more than the loopback device is here:" \
      "$(awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); printf "%s ", $0 }' /proc/net/dev)" >&2
    exit 1
  fi
  exec scripts/in-private-network "$@"
}
