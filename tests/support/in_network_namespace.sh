#!/bin/sh
# Runs a command in a network namespace of its own: only loopback, up, and
# every group allowed to send ICMP echoes without privileges
# (net.ipv4.ping_group_range is per namespace), so that the system pinger's
# test runs for real whatever the host allows. ZELVO_PING_MUST_ANSWER=1 tells
# the test so. Exits 77, CTest's skip, where no such namespace can be made.
set -eu
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
  inner='ip link set lo up && printf "%s\n" "$ZELVO_PING_GROUPS" > /proc/sys/net/ipv4/ping_group_range && exec "$@"'
  export ZELVO_PING_MUST_ANSWER=1
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    ZELVO_PING_GROUPS="0 2147483647" exec unshare -n sh -c "$inner" sh "$@"
  elif unshare -rn true 2>/dev/null; then
    # Inside, this user is root and its group 0: the only group there is.
    ZELVO_PING_GROUPS="0 0" exec unshare -rn sh -c "$inner" sh "$@"
  fi
fi
echo "in_network_namespace.sh: no network namespace can be made here (unshare, ip); skipping" >&2
exit 77
