#!/usr/bin/env bash
# The demo on a fresh machine: installs the packages, builds marlgate, makes a
# small FidoNet node (two JAM echoes tossed by crashmail from generated packets,
# one in Russian and one in English, and a Squish echo) and runs the news
# gateway (service MgsNNTP) on 127.0.0.1:1119 in the foreground; Ctrl-C ends it.
#   scripts/demo.sh [NODE_DIR]        default: build/demo-node (made afresh)
# MG_DEMO_PORT picks another port.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/demo
node=${1:-build/demo-node}
port=${MG_DEMO_PORT:-1119}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMG_BENCH=OFF >/dev/null
cmake --build "$build" -j "${MG_JOBS:-$(nproc)}" --target marlgate ftnpkt_tool squish_tool

rm -rf "$node"
python3 tests/e2e/news_node.py make "$node" "$build" --port "$port" --profile demo >/dev/null
node=$(cd "$node" && pwd)

cat <<TEXT

Demo node: $node
  marlgate.cfg   main settings (NNTPPort $port, AreasCfg, UsersCfg, DefaultGroups *)
  areas.cfg      RU.FIDONET and EN.FIDONET (JAM, tossed by crashmail), SQ.ARCHIVE (Squish)
  users.cfg      "Ivan Petrov" / secret (reads in CP1251), reader / reader

The news gateway listens on 127.0.0.1:$port. Try:
  python3 -c "import nntplib; s = nntplib.NNTP('127.0.0.1', $port); print(s.list()[1]); print(s.group('EN.FIDONET')); print(*s.article(1)[1].lines, sep='\n')"
  perl -MNet::NNTP -e '\$n = Net::NNTP->new("127.0.0.1", Port => $port); print "\$_ @{\$n->list->{\$_}}\n" for sort keys %{\$n->list}'
  or point a newsreader (slrn, tin, Thunderbird) at news://127.0.0.1:$port/
Ctrl-C stops it. Log: $node/nntp.log

TEXT
exec "$build/bin/marlgate" --config "$node/marlgate.cfg" --start MgsNNTP
