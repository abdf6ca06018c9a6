#!/bin/sh
# CTest fixture of the Windows tests: starts or stops the native loopback
# server (zelvo_fixture_server) whose info file the tests read.
#   native_server.sh start SERVER DIR   (returns once DIR/info.txt exists)
#   native_server.sh stop SERVER DIR
set -eu
command=$1
server=$2
dir=$3

case $command in
start)
  if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
  rm -rf "$dir"
  mkdir -p "$dir/cdn"
  # Its own output file and no standard input: CTest waits for every
  # process that holds its pipes.
  "$server" "$dir" </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 200); do
    [ -s "$dir/info.txt" ] && exit 0
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "native_server.sh: the server did not start" >&2
  cat "$dir/server.log" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  ;;
*)
  echo "usage: native_server.sh start|stop SERVER DIR" >&2
  exit 2
  ;;
esac
