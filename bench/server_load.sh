#!/usr/bin/env bash
# Connection load on the listening server and its session threads: starts the
# service host with the test engine on a loopback port of the system's
# choosing, runs bin/mg_load against it and stops the host.
#   bench/server_load.sh [BUILD_DIR]      full size: 1,000 connections, targets checked
# Sizes can be lowered through the environment (the CTest run does):
#   MG_LOAD_CONNECTIONS MG_LOAD_ROUNDS MG_LOAD_VANISHING MG_LOAD_RANDOM MG_LOAD_CHECK_TARGETS
set -euo pipefail
build=${1:-${MG_BUILD_DIR:-build/release}}
build=$(cd "$build" && pwd)
host_bin=$build/bin/mg_echo_host
load_bin=$build/bin/mg_load
cache=7

dir=$(mktemp -d /tmp/mg_load.XXXXXX)
cat > "$dir/marlgate.cfg" <<CFG
NNTPPort 0
NNTPLogLevel 0
ThreadTimeout 60
ThreadCacheSize $cache
NNTPNumSameConnections 0
CFG

# The load needs more descriptors than the usual soft limit; the host raises
# its own, the shell raises it for the tool.
ulimit -n "$(ulimit -Hn)"
"$host_bin" --config "$dir/marlgate.cfg" --start MgsNNTP 2>"$dir/host.err" &
host_pid=$!
cleanup() {
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

port=""
for _ in $(seq 100); do
  # Until the host has its control socket the request fails; with pipefail
  # that must not end the script.
  port=$("$host_bin" --config "$dir/marlgate.cfg" status MgsNNTP 2>/dev/null | sed -n 's/.* port \([0-9]*\).*/\1/p' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "host did not start"; cat "$dir/host.err"; exit 1; }

"$load_bin" --port "$port" --pid "$host_pid" \
  --connections "${MG_LOAD_CONNECTIONS:-1000}" --rounds "${MG_LOAD_ROUNDS:-100}" \
  --vanishing "${MG_LOAD_VANISHING:-200}" --random "${MG_LOAD_RANDOM:-200}" \
  --cache-size "$cache" --max-seconds 300 --check-targets "${MG_LOAD_CHECK_TARGETS:-1}"

kill -TERM "$host_pid"
wait "$host_pid"
status=$?
trap - EXIT
rm -rf "$dir"
echo "host_exit $status"
exit "$status"
