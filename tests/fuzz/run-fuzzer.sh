#!/usr/bin/env bash
# run-fuzzer.sh BINARY SECONDS SEED_DIR WORK_DIR: a bounded fuzzing run. The seeds stay as they
# are in the source tree; new inputs go to the work directory. A crash or a broken property
# (abort) leaves its input in the work directory and fails the run.
set -euo pipefail
bin=$1 seconds=$2 seeds=$3 work=$4
mkdir -p "$work"
cd "$work"
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work" "$seeds"
