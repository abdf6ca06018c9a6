# A line of a given rate for one server port on the loopback device, for the
# benchmark scripts: tc's htb sends everything the server at that port sends
# through a class with a tbf at the rate; the rest of loopback stays as it
# is. Needs root (or sudo). Source it, then:
#   shape_port PORT RATE     e.g. shape_port 8443 100mbit
#   unshape                  (also run it from the script's exit trap)
#   wait_unshaped [SECONDS]  waits until no other benchmark shapes loopback
#                            (default 900 s); false when it still does
# The shaping is refused when loopback already has a queueing discipline of
# its own (another benchmark shaping it).

line_sudo=
[ "$(id -u)" -ne 0 ] && line_sudo=sudo
line_shaped=

shape_port() {
  local port=$1 rate=$2
  if ! tc qdisc show dev lo | grep -q '^qdisc noqueue'; then
    echo "loopback is already shaped (tc qdisc show dev lo); not touching it" >&2
    return 1
  fi
  $line_sudo tc qdisc add dev lo root handle 1: htb default 1
  line_shaped=1
  $line_sudo tc class add dev lo parent 1: classid 1:1 htb rate 100gbit quantum 200000
  $line_sudo tc class add dev lo parent 1: classid 1:10 htb rate "$rate" ceil "$rate" quantum 65536
  # Loopback's packets are up to 64 KiB: the bucket must hold two.
  $line_sudo tc qdisc add dev lo parent 1:10 handle 10: tbf rate "$rate" burst 256kb latency 500ms
  $line_sudo tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip sport "$port" 0xffff flowid 1:10
}

unshape() {
  if [ -n "$line_shaped" ]; then
    $line_sudo tc qdisc del dev lo root 2>/dev/null || true
    line_shaped=
  fi
}

wait_unshaped() {
  local left=${1:-900}
  while ! tc qdisc show dev lo | grep -q '^qdisc noqueue'; do
    [ "$left" -le 0 ] && return 1
    sleep 5
    left=$((left - 5))
  done
}
