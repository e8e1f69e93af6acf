#!/usr/bin/env python3
"""Prints the benchmark's table of medians, ratios and targets as Markdown.

usage: summarize.py RESULTS DATE NPROC FILESYSTEM COMMIT

RESULTS holds hyperfine's exports, named SET-CASE-ROUND.json (all rounds of one case are pooled),
those of the comparisons of durable copies, named durable-SET-CASE-ROUND.json, and zarvok-bench's
export, running.json.
"""

import glob
import json
import os
import statistics
import sys

ONE_SHOT_CASES = [
    ("first", "first pass into an empty reserve"),
    ("replace", "pass replacing every file"),
    ("unchanged", "pass over unchanged files"),
]
RUNNING_CASES = [
    ("FirstPass", "first pass into an empty reserve"),
    ("ReplacePass", "pass replacing every file"),
    ("UnchangedPass", "pass over unchanged files"),
    ("StatFloor", "floor: one stat per source and per copy"),
]
TOOLS = ["zarvok-reserve", "cp", "rsync"]
MEMORY_LIMIT_MIB = 32


DURABLE_CASES = [("S1", "first"), ("S1", "replace"), ("S2", "first")]
DURABLE_TOOLS = ["zarvok-reserve", "cp+sync", "rsync-fsync"]


def pooled_medians(results, prefix=""):
    """{(set, case): {command: (median seconds, number of runs)}} over all rounds."""
    times = {}
    for path in glob.glob(os.path.join(results, f"{prefix}S*-*-*.json")):
        set_name, case, _ = os.path.basename(path)[len(prefix):].split("-")
        with open(path) as file:
            for result in json.load(file)["results"]:
                pool = times.setdefault((set_name, case), {}).setdefault(result["command"], [])
                pool.extend(result["times"])
    return {
        key: {command: (statistics.median(pool), len(pool)) for command, pool in commands.items()}
        for key, commands in times.items()
    }


def running_results(results):
    """{(case, set): benchmark entry}, medians where there are repetitions."""
    with open(os.path.join(results, "running.json")) as file:
        entries = json.load(file)["benchmarks"]
    found = {}
    for entry in entries:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        case, set_name = entry["run_name"].split("/")[:2]
        found[(case, set_name)] = entry
    return found


def seconds(entry):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
    return entry["real_time"] * scale


def show_time(value):
    if value is None:
        return "–"
    if value >= 10:
        return f"{value:.1f} s"
    if value >= 1:
        return f"{value:.2f} s"
    return f"{value * 1000:.3g} ms"


def show_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def ratio(numerator, denominator):
    if numerator is None or not denominator:
        return None
    return numerator / denominator


class Report:
    def __init__(self, one_shot, running, durable):
        self.one_shot = one_shot
        self.running = running
        self.durable = durable
        self.lines = []
        self.targets = []

    def out(self, line=""):
        self.lines.append(line)

    def one_shot_median(self, set_name, case, tool):
        found = self.one_shot.get((set_name, case), {}).get(tool)
        return found[0] if found else None

    def running_entry(self, case, set_name):
        entry = self.running.get((case, set_name))
        return None if entry is None or entry.get("error_occurred") else entry

    def running_median(self, case, set_name):
        entry = self.running_entry(case, set_name)
        return seconds(entry) if entry else None

    def time_per_file(self, case, set_name):
        entry = self.running_entry(case, set_name)
        return 1 / entry["files"] if entry else None

    def target(self, name, value, limit, show=show_ratio, strict=False):
        if value is None:
            verdict = "not measured"
        else:
            verdict = "yes" if (value < limit if strict else value <= limit) else "**no**"
        self.targets.append(f"| {name} | {show(value)} | {verdict} |")

    def one_shot_table(self):
        runs = {s: max(n for _, n in cases.values()) for (s, _), cases in self.one_shot.items()}
        counts = ", ".join(f"{n} for {s}" for s, n in sorted(runs.items()))
        self.out("## One-shot processes, side by side (hyperfine)")
        self.out()
        self.out(f"Medians of the runs of each command ({counts}), pooled over rounds that "
                 "alternate the order of the commands; each run is a whole process. Over "
                 "unchanged files, zarvok-reserve starts after a run that has recorded every "
                 "copy in its cache, as a run from cron or a timer does.")
        self.out()
        self.out("| Set | Pass | zarvok-reserve | cp -p | rsync | zarvok/cp | zarvok/rsync |")
        self.out("|---|---|--:|--:|--:|--:|--:|")
        for set_name in sorted({s for s, _ in self.one_shot}):
            for case, label in ONE_SHOT_CASES:
                zarvok, cp, rsync = (self.one_shot_median(set_name, case, t) for t in TOOLS)
                if zarvok is None:
                    continue
                self.out(f"| {set_name} | {label} | {show_time(zarvok)} | {show_time(cp)} | "
                         f"{show_time(rsync)} | {show_ratio(ratio(zarvok, cp))} | "
                         f"{show_ratio(ratio(zarvok, rsync))} |")
        self.out()

    def running_table(self):
        self.out("## The pass in a running program (zarvok-bench)")
        self.out()
        self.out("One Reserver and one FileList kept from pass to pass, as the window keeps them; "
                 "medians over repeated passes.")
        self.out()
        self.out("| Set | Pass | median | files/s | copied | unchanged |")
        self.out("|---|---|--:|--:|--:|--:|")
        for set_name in sorted({s for c, s in self.running if c != "PeakMemory"}):
            for case, label in RUNNING_CASES:
                entry = self.running.get((case, set_name))
                if entry is None:
                    continue
                if entry.get("error_occurred"):
                    self.out(f"| {set_name} | {label} | error: {entry['error_message']} | | | |")
                    continue
                copied = f"{entry['copied']:.0f}" if "copied" in entry else "–"
                unchanged = f"{entry['unchanged']:.0f}" if "unchanged" in entry else "–"
                self.out(f"| {set_name} | {label} | {show_time(seconds(entry))} | "
                         f"{entry['files']:,.0f} | {copied} | {unchanged} |")
        memory = self.running.get(("PeakMemory", "S3"))
        if memory and not memory.get("error_occurred"):
            self.out()
            self.out(f"S3, peak resident memory of a process that makes a first pass and a pass "
                     f"over the unchanged files (a child of zarvok-bench): "
                     f"{memory['peak_MiB']:.1f} MiB.")
        self.out()

    def durable_median(self, set_name, case, tool):
        found = self.durable.get((set_name, case), {}).get(tool)
        return found[0] if found else None

    def durable_table(self):
        if not self.durable:
            return
        self.out("## Durable copies, side by side (hyperfine)")
        self.out()
        self.out("zarvok-reserve ends with its copies on the disk. The same by the plainest means: "
                 "cp -p, then one sync; and rsync -t --fsync, which syncs every file. Medians of "
                 "the runs of each command, pooled over rounds that alternate their order.")
        self.out()
        self.out("| Set | Pass | zarvok-reserve | cp -p + sync | rsync --fsync | zarvok/(cp+sync) "
                 "| zarvok/rsync |")
        self.out("|---|---|--:|--:|--:|--:|--:|")
        labels = dict(ONE_SHOT_CASES)
        for set_name, case in DURABLE_CASES:
            zarvok, cp, rsync = (self.durable_median(set_name, case, t) for t in DURABLE_TOOLS)
            self.out(f"| {set_name} | {labels[case]} | {show_time(zarvok)} | {show_time(cp)} | "
                     f"{show_time(rsync)} | {show_ratio(ratio(zarvok, cp))} | "
                     f"{show_ratio(ratio(zarvok, rsync))} |")
            self.target(f"Durable, {labels[case]}, {set_name}: zarvok-reserve / (cp -p + sync) "
                        "≤ 1.0", ratio(zarvok, cp), 1.0)
            if set_name == "S1":
                self.target(f"Durable, {labels[case]}, {set_name}: zarvok-reserve / "
                            "rsync --fsync ≤ 0.3", ratio(zarvok, rsync), 0.3)
        self.out()

    def target_table(self):
        for set_name in ("S1", "S2"):
            for case, label in (("first", "First pass"), ("replace", "Replacing every file")):
                zarvok = self.one_shot_median(set_name, case, "zarvok-reserve")
                cp = self.one_shot_median(set_name, case, "cp")
                self.target(f"{label}, {set_name}: zarvok-reserve / cp -p ≤ 1.0",
                            ratio(zarvok, cp), 1.0)
        unchanged = self.running_median("UnchangedPass", "S1")
        rsync = self.one_shot_median("S1", "unchanged", "rsync")
        self.target("Unchanged files, S1: running pass / rsync's quick check ≤ 0.5",
                    ratio(unchanged, rsync), 0.5)
        for set_name in ("S1", "S3"):
            self.target(f"Unchanged files, {set_name}: running pass / stat floor ≤ 2.0",
                        ratio(self.running_median("UnchangedPass", set_name),
                              self.running_median("StatFloor", set_name)), 2.0)
        memory = self.running.get(("PeakMemory", "S3"))
        peak = memory["peak_MiB"] if memory and not memory.get("error_occurred") else None
        self.target(f"S3: peak resident memory < {MEMORY_LIMIT_MIB} MiB", peak,
                    MEMORY_LIMIT_MIB, show=lambda v: "–" if v is None else f"{v:.1f} MiB",
                    strict=True)
        for case, label in RUNNING_CASES[:3]:
            self.target(f"Time per file, {label}: S3 / S1 ≤ 1.0",
                        ratio(self.time_per_file(case, "S3"), self.time_per_file(case, "S1")),
                        1.0)
        self.second_run_targets()
        self.out("## Targets")
        self.out()
        self.out("| Target | Measured | Holds |")
        self.out("|---|--:|---|")
        self.lines.extend(self.targets)
        self.out()

    def second_run_targets(self):
        """The one-shot command run again over unchanged files, with its cache."""
        for set_name in ("S1", "S2"):
            self.target(f"Second one-shot run over unchanged files, {set_name}: "
                        "zarvok-reserve / rsync's quick check ≤ 0.5",
                        ratio(self.one_shot_median(set_name, "unchanged", "zarvok-reserve"),
                              self.one_shot_median(set_name, "unchanged", "rsync")), 0.5)
        self.target("Second one-shot run over unchanged files, S3: zarvok-reserve / stat floor ≤ 2.0",
                    ratio(self.one_shot_median("S3", "unchanged", "zarvok-reserve"),
                          self.running_median("StatFloor", "S3")), 2.0)
        self.target(f"S3: peak resident memory of a one-shot run < {MEMORY_LIMIT_MIB} MiB",
                    self.one_shot_peak, MEMORY_LIMIT_MIB,
                    show=lambda v: "–" if v is None else f"{v:.1f} MiB", strict=True)
        self.target(f"100,000 fields, S1: from the start of a pass to its first copy "
                    f"≤ {FIRST_COPY_LIMIT_SECONDS * 1000:.0f} ms",
                    self.running_median("ManyFields", "S1"), FIRST_COPY_LIMIT_SECONDS,
                    show=show_time)


def one_shot_peak_mib(results):
    """Peak resident memory of a one-shot run over S3, from GNU time, or None."""
    try:
        with open(os.path.join(results, "oneshot-peak-KiB")) as file:
            return int(file.read().split()[-1]) / 1024
    except (OSError, ValueError, IndexError):
        return None


FIRST_COPY_LIMIT_SECONDS = 0.25


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[2])
    results, date, cores, filesystem, commit = sys.argv[1:]
    report = Report(pooled_medians(results), running_results(results),
                    pooled_medians(results, "durable-"))
    report.one_shot_peak = one_shot_peak_mib(results)
    report.out("# Reserving speed")
    report.out()
    report.out(f"{date} · {cores} cores · {filesystem} · commit {commit}")
    report.out()
    report.one_shot_table()
    report.running_table()
    report.durable_table()
    report.target_table()
    print("\n".join(report.lines).rstrip())


main()
