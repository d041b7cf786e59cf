#!/usr/bin/env bash
# Builds the benchmarks and measures, in one run: start-up to a usable window against the Qt and
# SQLCipher floors (0, 1,000, 10,000 and 100,000 computers), peak memory, the exit after closing the
# window, the list load, the find bar and the connect action in-process, the connection-file build
# and the CSV import. Prints a report and keeps the raw results.
#
#   bench/run.sh                 all of it (a few minutes)
#   BENCH_RUNS=30 bench/run.sh   more whole-process runs per command (default 20)
#   BENCH_PLATFORM=offscreen     Qt's offscreen platform instead of an X server (Xvfb)
#   BUILD_DIR=...                build folder (default build-bench)
#   BENCH_BEFORE=DIR             also time the zelvane and bench_main_window built in DIR (an
#                                earlier version of the code) in the same session, for before/after
#
# Needs xvfb-run and python3. Nothing leaves this machine: the
# advert address is a closed port on 127.0.0.1 and the connect benchmark starts /bin/true.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${BENCH_RUNS:-20}
PLATFORM=${BENCH_PLATFORM:-xvfb}
OUT=${BENCH_OUT:-$BUILD/bench-results}
BEFORE=${BENCH_BEFORE:-}

for tool in xvfb-run python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see bench/README.md)" >&2; exit 1; }
done

echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target zelvane bench_floor_window bench_floor_sqlcipher bench_make_db \
    bench_main_window bench_build_rdp bench_find_matcher bench_import_csv bench_import_files

. "$ROOT/bench/private-env.sh" bench
mkdir -p "$OUT"

echo "== databases"
# The program keeps its database beside itself: one program folder per list size.
for n in 0 1000 10000 100000; do
    mkdir -p "$WORK/p$n"
    "$BUILD/bench/bench_make_db" "$WORK/p$n" "$n" 2>/dev/null
    cp "$BUILD/zelvane" "$WORK/p$n/zelvane"
    if [ -n "$BEFORE" ] && [ "$n" != 100000 ]; then
        mkdir -p "$WORK/b$n"
        cp "$WORK/p$n/darav.prop" "$BEFORE/zelvane" "$WORK/b$n/"
    fi
done

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
    echo "memory: $(free -g | awk '/^Mem:/ {print $2}') GiB"
    echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
    echo "qt: $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null)"
    echo "sqlcipher: $(dpkg-query -W -f='${Version}' libsqlcipher0 2>/dev/null)"
    echo "platform: $PLATFORM"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$OUT/machine.txt"

echo "== start-up and peak memory (whole process, $PLATFORM)"
if [ "$PLATFORM" = offscreen ]; then
    QT_QPA_PLATFORM=offscreen bash "$ROOT/bench/startup.sh" "$BUILD" "$WORK" "$OUT" "$RUNS" "$BEFORE"
else
    unset QT_QPA_PLATFORM
    xvfb-run -a -s "-screen 0 1920x1080x24" bash "$ROOT/bench/startup.sh" "$BUILD" "$WORK" "$OUT" "$RUNS" "$BEFORE"
fi

echo "== list load and connect (in-process, offscreen)"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_main_window" --benchmark_repetitions=7 \
    --benchmark_min_time=0.1 --benchmark_out="$OUT/main_window.json" --benchmark_out_format=json \
    --benchmark_display_aggregates_only=true 2>/dev/null

if [ -n "$BEFORE" ]; then
    echo "== list load and connect, earlier build"
    QT_QPA_PLATFORM=offscreen "$BEFORE/bench/bench_main_window" --benchmark_repetitions=7 \
        --benchmark_min_time=0.1 --benchmark_out="$OUT/main_window_before.json" --benchmark_out_format=json \
        --benchmark_display_aggregates_only=true --benchmark_filter='LoadComputeList|ListQuery_DbQuery' 2>/dev/null
fi

echo "== connection file build"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_build_rdp" --benchmark_repetitions=7 \
    --benchmark_min_time=0.1 --benchmark_out="$OUT/build_rdp.json" --benchmark_out_format=json \
    --benchmark_display_aggregates_only=true 2>/dev/null

echo "== find matcher"
"$BUILD/bench/bench_find_matcher" --benchmark_repetitions=5 --benchmark_min_time=0.1 \
    --benchmark_out="$OUT/find_matcher.json" --benchmark_out_format=json \
    --benchmark_display_aggregates_only=true 2>/dev/null

echo "== CSV import of 10,000 computers"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_import_csv" --benchmark_repetitions=3 \
    --benchmark_out="$OUT/import_csv.json" --benchmark_out_format=json \
    --benchmark_display_aggregates_only=true 2>/dev/null

echo "== importing files as people have them (the mRemoteNG list takes a minute)"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_import_files" --benchmark_repetitions=3 \
    --benchmark_filter='Gbk|Rdg' --benchmark_out="$OUT/import_files.json" --benchmark_out_format=json \
    --benchmark_display_aggregates_only=true 2>/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_import_files" --benchmark_filter='MRemoteNg' 2>/dev/null |
    tee "$OUT/import_mremoteng.txt"

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$OUT/machine.txt"
python3 "$ROOT/bench/summarize.py" "$OUT" | tee "$OUT/report.md"
echo "raw results and report: $OUT"
