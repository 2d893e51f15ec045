#!/usr/bin/env bash
# Concurrent posting at a reduced size: 20 clients posting at once, every
# article tossed by crashmail, no MSGID twice, no bad or duplicate message.
# Latency figures and the full size are for bench/news_post_bench.py by hand.
set -euo pipefail
exec python3 "$MG_SOURCE_DIR/bench/news_post_bench.py" --build "$MG_BUILD_DIR" \
  --single 20 --triple 10 --clients 20 --per-client 5
