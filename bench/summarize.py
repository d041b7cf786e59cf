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

    def db_floor(name):
        # The SQLCipher floor opens the same file: the 100,000-computer one for that size.
        return results.get("floor_sqlcipher_100000" if name.endswith("_100000") else "floor_sqlcipher")

    lines += ["## Start-up to a usable window (whole process)", "",
              f"{len(results['floor_window']['times'])} rounds after 3 warm-up rounds, the programs "
              "interleaved in every round (bench/interleave.py); ratios are of medians. The SQLCipher "
              "floor opens the 10,000-computer file, and the 100,000 one for that size.", "",
              "| Program | Median ms | Min–max ms | ÷ window floor | ÷ SQLCipher floor |",
              "|---|---:|---:|---:|---:|"]
    for name, r in results.items():
        if name.startswith("close_"):
            continue
        fl = db_floor(name)
        lines.append(f"| {name} | {fmt(ms(r['median']))} | {fmt(ms(r['min']))}–{fmt(ms(r['max']))} | "
                     f"{r['median'] / floor:.2f} | {r['median'] / fl['median']:.2f} |")
    for n, goal in [("10000", 1.0), ("100000", 1.3)]:
        name = f"zelvane_{n}"
        if name in results:
            ratio = results[name]["median"] / db_floor(name)["median"]
            verdicts.append(f"start-up with {int(n):,} computers ÷ SQLCipher floor = {ratio:.2f} "
                            f"(goal ≤ {goal:.1f}): " + ("met" if ratio <= goal else "missed"))
    lines.append("")
    if "before_10000" in results:
        ratios = [f"{n} computers {results[f'zelvane_{n}']['median'] / results[f'before_{n}']['median']:.2f}"
                  for n in ["0", "10000"]]
        lines.append("before_N: the earlier build given as BENCH_BEFORE, timed in the same session; now ÷ before: "
                     + ", ".join(ratios))
        lines.append("")

    rss = {name: [k / 1024.0 for k in r["rss_kib"]] for name, r in results.items() if r.get("rss_kib")}
    if rss:
        lines += ["## Peak memory (maximum resident set, from wait4, every run)", "",
                  "| Program | Median MiB | Min–max MiB | ÷ SQLCipher floor |", "|---|---:|---:|---:|"]
        for name, values in rss.items():
            med, lo, hi = summary(values)
            fl = statistics.median(rss["floor_sqlcipher_100000" if name.endswith("_100000") else "floor_sqlcipher"])
            lines.append(f"| {name} | {fmt(med)} | {fmt(lo)}–{fmt(hi)} | {med / fl:.2f} |")
        for n, goal in [("10000", 1.3), ("100000", 2.0)]:
            name = f"zelvane_{n}"
            if name in rss:
                fl = statistics.median(rss["floor_sqlcipher_100000" if n == "100000" else "floor_sqlcipher"])
                ratio = statistics.median(rss[name]) / fl
                verdicts.append(f"peak memory with {int(n):,} computers ÷ SQLCipher floor = {ratio:.2f} "
                                f"(goal ≤ {goal:.1f}): " + ("met" if ratio <= goal else "missed"))
        lines.append("")

    close = results.get("close_100000", {}).get("close_to_exit")
    if close:
        med, lo, hi = summary([ms(v) for v in close])
        lines += ["## Exit after closing the window (100,000 computers, every row loaded)", "",
                  f"From the window's close to the end of the process: median {fmt(med)} ms, "
                  f"{fmt(lo)}–{fmt(hi)} ms.", ""]
        verdicts.append(f"exit after the close with 100,000 computers = {fmt(med)} ms (goal ≤ 50 ms): "
                        + ("met" if med <= 50 else "missed"))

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
    for n in ["1000", "10000", "100000"]:
        floor_name = f"ListQuery_RawSqlite/{n}"
        if floor_name not in runs:
            continue
        floor = stat(floor_name)[0]
        for base in ["ListQuery_RawSqlite", "ListQuery_RawSqlite_ColdCache", "ListQuery_DbQuery",
                     "LoadComputeList_FirstScreen", "LoadComputeList_All", "LoadComputeList_AllColdCache",
                     "LoadComputeList_Reload", "LoadComputeList_FirstAndPaint", "Find_FirstKey",
                     "Find_LaterKey"]:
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
    for base, what, goals in [("Find_FirstKey", "first key", [("10000", 16), ("100000", 50)]),
                              ("Find_LaterKey", "later keys", [("100000", 16)])]:
        for n, goal in goals:
            name = f"{base}/{n}"
            if name in runs:
                med = stat(name)[0]
                verdicts.append(f"find, {what} to repaint over {int(n):,} computers = {fmt(med)} ms "
                                f"(goal ≤ {goal} ms): " + ("met" if med <= goal else "missed"))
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

for file, title in [("find_matcher.json", "Find matcher alone (in-process)"),
                    ("import_csv.json", "CSV import of 10,000 computers (in-process, connection files included)"),
                    ("import_files.json", "Importing files as people have them (in-process)")]:
    path = out / file
    if not path.exists():
        continue
    runs, units, errors = gbench_runs(path)
    lines += [f"## {title}", "", "| Benchmark | Median ms | Min–max ms |", "|---|---:|---:|"]
    for name, values in runs.items():
        med, lo, hi = summary([to_ms(v[0], units[name]) for v in values])
        lines.append(f"| {name} | {fmt(med, 2)} | {fmt(lo, 2)}–{fmt(hi, 2)} |")
        goal = {"BM_GbkCsv_ReadAndPreview": ("GBK CSV of 10,000 rows, read and preview", 1000),
                "BM_GbkCsv_Store": ("GBK CSV of 10,000 rows, stored", 3000),
                "BM_Rdg5000_Read": ("RDCMan list of 5,000 servers, read", 200)}.get(name.split("/")[0])
        if goal:
            verdicts.append(f"{goal[0]} = {fmt(med, 1)} ms (goal ≤ {goal[1]} ms): "
                            + ("met" if med <= goal[1] else "missed"))
        if name.startswith("BM_ImportCsv"):
            verdicts.append(f"CSV import of 10,000 computers = {fmt(med / 1000, 2)} s (goal ≤ 3 s): "
                            + ("met" if med <= 3000 else "missed"))
    lines.append("")
    for e in errors:
        lines.append(f"ERROR {e}")

lines += ["## Goals", ""] + [f"- {v}" for v in verdicts]
print("\n".join(lines))
