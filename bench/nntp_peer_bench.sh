#!/usr/bin/env bash
# News gateway against its peer jamnntpd (i386 build) over the same JAM files:
# builds a node with a 20,000-message JAM echo tossed by crashmail and a
# 20,000-message Squish echo, starts marlgate and jamnntpd on two loopback
# ports and runs ../shared/bench/nntp_bench.py against both in one run, then
# the Squish echo against marlgate alone.
#   bench/nntp_peer_bench.sh [BUILD_DIR]     default build/release
# Environment: MG_BENCH_COUNT (messages per echo, 20000), MG_BENCH_RUNS (5),
# JAMNNTPD (the i386 binary; see ../shared/PEERS.md for how to get it) and
# MG_BENCH_PEER_LABEL,
# NNTP_BENCH (the client script), MG_BENCH_OUT (results folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${MG_BENCH_COUNT:-20000}
runs=${MG_BENCH_RUNS:-5}
jamnntpd=${JAMNNTPD:-/opt/jamnntpd-i386/usr/sbin/jamnntpd}
# A kernel without 32-bit support cannot run the i386 build; Debian's amd64
# build then stands in (it misreads the JAM index and serves only half of
# every area, so it does less work than the i386 build would).
peer_label=${MG_BENCH_PEER_LABEL:-jamnntpd-i386}
bench=${NNTP_BENCH:-$(cd .. && pwd)/shared/bench/nntp_bench.py}
out=${MG_BENCH_OUT:-$PWD/build/bench-results}
mg_port=${MG_BENCH_PORT:-11391}
jam_port=${MG_BENCH_PEER_PORT:-11390}

[ -x "$jamnntpd" ] || { echo "jamnntpd (i386) not found at $jamnntpd; see ../shared/PEERS.md" >&2; exit 2; }
[ -f "$bench" ] || { echo "benchmark client not found at $bench" >&2; exit 2; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${MG_JOBS:-2}" --target marlgate ftnpkt_tool squish_tool
build=$(cd "$build" && pwd)

work=$(mktemp -d /tmp/mg_nntp_bench.XXXXXX)
mkdir -p "$out"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "building the node: $count messages per echo"
python3 tests/e2e/news_node.py big "$work/node" "$build" --count "$count" --port "$mg_port"
node=$work/node
jam_base=$node/msg/fido_big

# jamnntpd over the same JAM files: groups, access, users, no character translation.
touch "$jam_base.jlr"
mkdir -p "$work/jam"
printf 'fido.big A 2:5020/9999 %s\nfido.small A 2:5020/9999 %s\n' "$jam_base" "$node/msg/fido_small" \
  > "$work/jam/groups"
printf '127.0.0.1 A A\n' > "$work/jam/allow"
: > "$work/jam/users"
# CP866 bases read as KOI8-R, as marlgate serves them to an anonymous reader.
cat > "$work/jam/xlat" <<XLAT
chsdir $(dirname "$(dirname "$jamnntpd")")/share/jamnntpd/xlat
defaultread CP866
read CP866 koi8-r 866_koi.chs -keepsoftcr
defaultpost koi8-r
post koi8-r CP866 koi_866.chs
XLAT
(cd "$work/jam" && exec "$jamnntpd" -p "$jam_port" -m 25 -g groups -a allow -u users -x xlat \
   -l log -noecholog -noencode) &
pids+=($!)
jam_pid=${pids[-1]}

"$build/bin/marlgate" --config "$node/marlgate.cfg" --start MgsNNTP &
pids+=($!)
mg_pid=${pids[-1]}

wait_port() {
  for _ in $(seq 1 200); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 1).close()" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}
wait_port "$jam_port"
wait_port "$mg_port"

stamp=$(date -u +%Y%m%dT%H%M%SZ)
echo "== $peer_label, fido.big"
python3 "$bench" --port "$jam_port" --group fido.big --pid "$jam_pid" --label "$peer_label" \
  --runs "$runs" --out "$out/$stamp-jamnntpd.json"
echo "== marlgate, fido.big (the same JAM files)"
python3 "$bench" --port "$mg_port" --group FIDO.BIG --pid "$mg_pid" --label marlgate-jam \
  --runs "$runs" --out "$out/$stamp-marlgate-jam.json"
echo "== marlgate, FIDO.BIGSQ (Squish)"
python3 "$bench" --port "$mg_port" --group FIDO.BIGSQ --pid "$mg_pid" --label marlgate-squish \
  --runs "$runs" --only xover,article_pipelined --out "$out/$stamp-marlgate-squish.json"

python3 - "$out/$stamp-jamnntpd.json" "$out/$stamp-marlgate-jam.json" <<'PY'
import json, sys
peer, ours = (json.load(open(p)) for p in sys.argv[1:3])
def medians(r):
    return {k: v["median"] for k, v in r["scenarios"].items()}
p, o = medians(peer), medians(ours)
print("\nscenario              jamnntpd   marlgate   ratio")
for k in p:
    if k in o and o[k] > 0:
        print(f"{k:20s} {p[k]:9.3f} {o[k]:9.3f} {p[k] / o[k]:7.1f}x")
for label, r in (("jamnntpd", peer), ("marlgate", ours)):
    print(f"{label} peak RSS: {r.get('server', {}).get('VmHWM_kb')} kB")
PY
