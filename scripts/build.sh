#!/usr/bin/env bash
# Configures and builds into build/: everything (program, tests, benchmarks), or only the targets
# named on the command line (scripts/run.sh builds just `zelvane`).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do
    targets+=(--target "$t")
done
cmake --build build -j"${ZELVANE_JOBS:-$(bash scripts/jobs.sh)}" "${targets[@]}"
