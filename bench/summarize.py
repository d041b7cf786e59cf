#!/usr/bin/env python3
"""Turns the raw results of bench/run.sh into the report of figures: medians with min-max, and the
ratios against the floors measured in the same run."""
import json
import statistics
import sys
from pathlib import Path

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")


def ms(seconds):
    return seconds * 1000.0


def fmt(v, digits=1):
    return f"{v:.{digits}f}"


def gbench_runs(path):
    """name -> list of per-repetition (real_time, cpu_time) in the benchmark's own unit."""
    data = json.loads(path.read_text())
    runs, units = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        runs.setdefault(b["run_name"], []).append((b["real_time"], b["cpu_time"]))
        units[b["run_name"]] = b["time_unit"]
    errors = [b["name"] + ": " + b.get("error_message", "") for b in data["benchmarks"] if b.get("error_occurred")]
    return runs, units, errors


def to_ms(value, unit):
    return value * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]


def summary(values):
    return statistics.median(values), min(values), max(values)


lines = ["# Zelvane benchmark report", ""]
machine = (out / "machine.txt").read_text().strip().splitlines() if (out / "machine.txt").exists() else []
lines += ["```"] + machine + ["```", ""]
verdicts = []

# ---- start-up -------------------------------------------------------------------------------
startup = out / "startup.json"
if startup.exists():
    results = {r["command"]: r for r in json.loads(startup.read_text())["results"]}
    floor = results["floor_window"]["median"]
    floor_db = results["floor_sqlcipher"]["median"]
    lines += ["## Start-up to a usable window (whole process)", "",
              f"{len(results['floor_window']['times'])} runs each after 3 warm-up runs (hyperfine), "
              "all in one session; ratios are of medians.", "",
              "| Program | Median ms | Min–max ms | ÷ window floor | ÷ SQLCipher floor |",
              "|---|---:|---:|---:|---:|"]
    for name, r in results.items():
        lines.append(f"| {name} | {fmt(ms(r['median']))} | {fmt(ms(r['min']))}–{fmt(ms(r['max']))} | "
                     f"{r['median'] / floor:.2f} | {r['median'] / floor_db:.2f} |")
    ratio = results["zelvane_10000"]["median"] / floor_db
    verdicts.append(f"start-up with 10,000 computers ÷ SQLCipher floor = {ratio:.2f} (goal ≤ 1.30): "
                    + ("met" if ratio <= 1.3 else "missed"))
    lines.append("")
    if "before_10000" in results:
        ratios = [f"{n} computers {results[f'zelvane_{n}']['median'] / results[f'before_{n}']['median']:.2f}"
                  for n in ["0", "10000"]]
        lines.append("before_N: the earlier build given as BENCH_BEFORE, timed in the same session; now ÷ before: "
                     + ", ".join(ratios))
        lines.append("")

memory = out / "memory.tsv"
if memory.exists():
    rss = {}
    for row in memory.read_text().split("\n"):
        if row.strip():
            name, kib = row.split("\t")
            rss.setdefault(name, []).append(int(kib) / 1024.0)
    lines += ["## Peak memory at start-up (maximum resident set)", "",
              f"{len(next(iter(rss.values())))} runs each (GNU time).", "",
              "| Program | Median MiB | Min–max MiB | − window floor MiB |", "|---|---:|---:|---:|"]
    base = statistics.median(rss["floor_window"])
    for name, values in rss.items():
        med, lo, hi = summary(values)
        lines.append(f"| {name} | {fmt(med)} | {fmt(lo)}–{fmt(hi)} | {fmt(med - base)} |")
    lines.append("")

# ---- in-process -----------------------------------------------------------------------------
main_window = out / "main_window.json"
if main_window.exists():
    runs, units, errors = gbench_runs(main_window)

    def stat(name, cpu=False):
        values = [to_ms(r[1] if cpu else r[0], units[name]) for r in runs[name]]
        return summary(values)

    reps = len(next(iter(runs.values())))
    lines += ["## List load (in-process, offscreen)", "",
              f"Google Benchmark, {reps} repetitions; wall time per call, ratio of medians to the bare "
              "query through the C API on the same connection.", "",
              "| Benchmark | Median ms | Min–max ms | Median CPU ms | ÷ bare query |", "|---|---:|---:|---:|---:|"]
    for n in ["1000", "10000"]:
        floor_name = f"ListQuery_RawSqlite/{n}"
        if floor_name not in runs:
            continue
        floor = stat(floor_name)[0]
        for base in ["ListQuery_RawSqlite", "ListQuery_RawSqlite_ColdCache", "ListQuery_DbQuery",
                     "LoadComputeList_First", "LoadComputeList_FirstColdCache", "LoadComputeList_Reload",
                     "LoadComputeList_FirstAndPaint"]:
            name = f"{base}/{n}"
            if name in runs:
                med, lo, hi = stat(name)
                lines.append(f"| {name} | {fmt(med, 2)} | {fmt(lo, 2)}–{fmt(hi, 2)} | "
                             f"{fmt(stat(name, True)[0], 2)} | {med / floor:.2f} |")
    before_file = out / "main_window_before.json"
    if before_file.exists():
        before, before_units, _ = gbench_runs(before_file)
        lines += ["", "The earlier build (BENCH_BEFORE), same session:", "",
                  "| Benchmark | Before median ms | Now median ms | Now ÷ before |", "|---|---:|---:|---:|"]
        for name, values in before.items():
            if name in runs:
                was = statistics.median(to_ms(v[0], before_units[name]) for v in values)
                now = stat(name)[0]
                lines.append(f"| {name} | {fmt(was, 2)} | {fmt(now, 2)} | {now / was:.2f} |")
    if "LoadComputeList_First/10000" in runs:
        med = stat("LoadComputeList_First/10000")[0]
        cold_name = "LoadComputeList_FirstColdCache/10000"
        cold = stat(cold_name)[0] if cold_name in runs else med
        verdicts.append(f"LoadComputeList of 10,000 rows = {fmt(med)} ms, {fmt(cold)} ms with the page cache "
                        "emptied (goal < 50 ms): " + ("met" if max(med, cold) < 50 else "missed"))
    lines.append("")

    if "Connect_SpawnFloor/10000" in runs:
        spawn = stat("Connect_SpawnFloor/10000")[0]
        lines += ["## Connect action (in-process, offscreen)", "",
                  "From the Connect click to the stand-in client (/bin/true) started; the spawn floor is "
                  "the process start alone with the same arguments and standard input.", "",
                  "CPU time is this process's only (the client's children are not in it).", "",
                  "| Benchmark | Median ms | Min–max ms | − spawn floor ms | ÷ spawn floor | Median CPU ms |",
                  "|---|---:|---:|---:|---:|---:|"]
        for name in ["Connect_SpawnFloor/10000", "Connect_FilePresent/10000", "Connect_FileMissing/10000"]:
            med, lo, hi = stat(name)
            lines.append(f"| {name.split('/')[0]} | {fmt(med, 2)} | {fmt(lo, 2)}–{fmt(hi, 2)} | "
                         f"{fmt(med - spawn, 2)} | {med / spawn:.2f} | {fmt(stat(name, True)[0], 2)} |")
        extra = stat("Connect_FileMissing/10000")[0] - spawn
        extra_cpu = stat("Connect_FileMissing/10000", True)[0] - stat("Connect_SpawnFloor/10000", True)[0]
        verdicts.append(f"connect with the file missing = spawn + {fmt(extra, 2)} ms wall, + {fmt(extra_cpu, 2)} ms "
                        "CPU (goal < 5 ms): " + ("met" if max(extra, extra_cpu) < 5 else "missed"))
        lines.append("")
    for e in errors:
        lines.append(f"ERROR {e}")

build_rdp = out / "build_rdp.json"
if build_rdp.exists():
    runs, units, errors = gbench_runs(build_rdp)
    lines += ["## Connection file build (in-process)", "", "| Benchmark | Median µs | Min–max µs |",
              "|---|---:|---:|"]
    for name, values in runs.items():
        med, lo, hi = summary([to_ms(v[0], units[name]) * 1000 for v in values])
        lines.append(f"| {name} | {fmt(med)} | {fmt(lo)}–{fmt(hi)} |")
    lines.append("")
    for e in errors:
        lines.append(f"ERROR {e}")

lines += ["## Goals", ""] + [f"- {v}" for v in verdicts]
print("\n".join(lines))
