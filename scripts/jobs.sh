#!/usr/bin/env bash
# Prints how many parallel build jobs this machine can take: one per core, but no more than one
# for every 1.5 GiB of memory (C++ compiles of Qt code peak around 1 GiB each).
set -euo pipefail
cores=$(nproc)
mem_kib=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
by_mem=$((mem_kib * 2 / (3 * 1024 * 1024)))
((by_mem >= 1)) || by_mem=1
echo $((cores < by_mem ? cores : by_mem))
