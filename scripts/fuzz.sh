#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ and runs each one, one after
# another, on a fresh copy of its seed corpus.
#
#   bash scripts/fuzz.sh [SECONDS]        SECONDS per target, default 60
#
# FUZZ_TARGETS="FuzzTextRules FuzzDbOpen" runs only those; FUZZ_JOBS sets the build jobs
# (default 1). Every run keeps its corpus, log and any crash input under
# build-fuzz/fuzz-runs/<target>/; the corpus in fuzz/corpus/ is only read. Exits non-zero when a
# target crashed, hung or broke one of its properties.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

# ---- tools -------------------------------------------------------------------------------------
# The project's own build dependencies, then clang and the compiler runtime that carries
# libclang_rt.fuzzer (Debian: libclang-rt-<version>-dev, pulled in by libclang-rt-dev).
bash scripts/install-deps.sh
missing=()
for p in clang libclang-rt-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "Installing: ${missing[*]}"
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
fi

# ---- build -------------------------------------------------------------------------------------
# Debug keeps Qt's own bounds checks (Q_ASSERT in QString::at and the like) in the inlined code;
# -O1 keeps the runs fast enough.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZELVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build build-fuzz --target fuzz -j"${FUZZ_JOBS:-1}"

# ---- runs --------------------------------------------------------------------------------------
if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
else
    targets=()
    for source in fuzz/Fuzz*.cpp; do
        name=$(basename "$source" .cpp)
        [ "$name" = FuzzSupport ] || targets+=("$name")
    done
fi

runs=$PWD/build-fuzz/fuzz-runs
# Private folders a crashed target left behind; its input is kept in artifacts/.
rm -rf "$runs/tmp"
mkdir -p "$runs/tmp"
# The database seeds are made with the built-in password.
unset ZELVANE_FUZZ_WRITE_SEED ZELVANE_DB_PASSWORD
export TMPDIR=$runs/tmp QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

failed=()
report=()
for t in "${targets[@]}"; do
    binary=build-fuzz/fuzz/$t
    [ -x "$binary" ] || { echo "no such target: $t" >&2; exit 2; }
    dir=$runs/$t
    rm -rf "$dir/corpus"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    if [ -d "fuzz/corpus/$t" ]; then
        cp -R "fuzz/corpus/$t/." "$dir/corpus/"
    fi
    echo "== $t: ${seconds} s"
    status=0
    "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
    if [ "$status" -eq 0 ]; then
        result=ok
    else
        result="FAILED (exit $status)"
        failed+=("$t")
        grep -E "property broken|ERROR:|SUMMARY:|Test unit written" "$dir/log" | head -8 || true
        echo "   log: $dir/log"
    fi
    report+=("$(printf '%-18s %8s %12s %10s  %s' "$t" "$seconds" "${execs:-?}" "${rate:-?}" "$result")")
done

echo
printf '%-18s %8s %12s %10s  %s\n' target seconds executions exec/s result
printf '%s\n' "${report[@]}"
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc)"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "failed: ${failed[*]} (inputs in build-fuzz/fuzz-runs/<target>/artifacts/)"
    exit 1
fi
