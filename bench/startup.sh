#!/usr/bin/env bash
# Called by run.sh inside the display it chose: whole-process start-up times (hyperfine) and peak
# resident memory (GNU time) of the floors and of Zelvane. Arguments: BUILD WORK OUT RUNS [BEFORE];
# with BEFORE, the earlier program copied to WORK/b0 and WORK/b10000 is timed in the same session.
set -euo pipefail
BUILD=$1 WORK=$2 OUT=$3 RUNS=$4 BEFORE=${5:-}

export ZELVANE_BENCH_QUIT=1
FLOOR="$BUILD/bench/bench_floor_window"
FLOOR_DB="$BUILD/bench/bench_floor_sqlcipher $WORK/p10000/darav.prop"
names=(floor_window floor_sqlcipher zelvane_0 zelvane_1000 zelvane_10000)
commands=("$FLOOR" "$FLOOR_DB" "$WORK/p0/zelvane" "$WORK/p1000/zelvane" "$WORK/p10000/zelvane")
if [ -n "$BEFORE" ]; then
    names+=(before_0 before_10000)
    commands+=("$WORK/b0/zelvane" "$WORK/b10000/zelvane")
fi

# Every command must reach its window and quit by itself; a box left open would hang the timing.
for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    if ! timeout 30 ${commands[$i]} >/dev/null 2>"$WORK/${names[$i]}.err"; then
        echo "${names[$i]} did not start and quit cleanly:" >&2
        cat "$WORK/${names[$i]}.err" >&2
        exit 1
    fi
done

args=()
for i in "${!commands[@]}"; do
    args+=(-n "${names[$i]}" "${commands[$i]}")
done
hyperfine -N --style basic --warmup 3 --runs "$RUNS" --export-json "$OUT/startup.json" "${args[@]}" 2>/dev/null

# Peak memory: maximum resident set in KiB, five runs each.
: >"$OUT/memory.tsv"
for round in 1 2 3 4 5; do
    for i in "${!commands[@]}"; do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%M' -o "$WORK/rss" ${commands[$i]} >/dev/null 2>&1
        printf '%s\t%s\n' "${names[$i]}" "$(tail -n1 "$WORK/rss")" >>"$OUT/memory.tsv"
    done
done
