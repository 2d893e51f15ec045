#!/usr/bin/env bash
# The connection load at a reduced size: every connection served, vanishing
# and random-byte clients survived, no thread or descriptor left behind, the
# server still answering. Speed and memory targets are checked at full size
# by hand (bench/server_load.sh).
set -euo pipefail
MG_LOAD_CONNECTIONS=200 MG_LOAD_ROUNDS=20 MG_LOAD_VANISHING=50 MG_LOAD_RANDOM=50 \
MG_LOAD_CHECK_TARGETS=0 exec "$MG_SOURCE_DIR/bench/server_load.sh" "$MG_BUILD_DIR"
