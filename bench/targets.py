#!/usr/bin/env python3
"""Prints bench/targets' results as a Markdown section: ratios of medians side by side, CPU-time
ratios beside them, the load average around each case, calls per file and peak memory.

usage: targets.py RESULTS DATE NPROC FILESYSTEM COMMIT
"""

import glob
import json
import os
import statistics
import sys

CASES = [
    ("S1-first", "S1 first pass / cp -p && sync", "cp+sync", 0.70),
    ("S1-replace", "S1 replace pass / cp -p && sync", "cp+sync", 0.85),
    ("S1-discard-replace", "S1 replace pass on a discard mount / cp -p && sync", "cp+sync", 0.60),
    ("S2-first", "S2 first pass / cp -p && sync", "cp+sync", 1.0),
    ("S1-unchanged", "S1 second one-shot run over unchanged files / rsync quick check", "rsync",
     0.45),
]
CALL_LIMITS = {"first": 12, "replace": 14}
MEMORY_LIMIT_MIB = 32
CPU_LIMIT = 0.85  # S1 first pass, zarvok-reserve's CPU / cp -p's


def pooled(results, case):
    """{command: (median wall seconds, mean CPU seconds, runs)} over every round of case."""
    walls, cpus = {}, {}
    for path in sorted(glob.glob(os.path.join(results, f"{case}-[0-9]*.json"))):
        with open(path) as file:
            for result in json.load(file)["results"]:
                walls.setdefault(result["command"], []).extend(result["times"])
                runs = len(result["times"])
                cpus.setdefault(result["command"], []).extend(
                    [result["user"] + result["system"]] * runs)
    return {c: (statistics.median(w), statistics.mean(cpus[c]), len(w)) for c, w in walls.items()}


def loads(results, case):
    try:
        with open(os.path.join(results, f"{case}.load")) as file:
            values = [float(v) for v in file.read().split()]
        return f"{min(values):.1f}-{max(values):.1f}"
    except (OSError, ValueError):
        return "–"


def ratio(a, b):
    return None if a is None or not b else a / b


def show(value):
    return "–" if value is None else f"{value:.2f}"


def verdict(value, limit):
    return "–" if value is None else ("yes" if value <= limit else "**no**")


def main():
    results, date, cores, filesystem, commit = sys.argv[1:]
    lines = ["## Targets of the durable copy, side by side (bench/targets)", "",
             f"{date} · {cores} cores · {filesystem} · commit {commit}", "",
             "Each ratio is zarvok-reserve's median wall time (or its mean CPU time, user + "
             "system) over the other command's, all measured in the same rounds, which rotate "
             "the order of the commands. \"before\" is another build run beside it. The load is "
             "the 1-minute load average before and after each round.", "",
             "| measure | wall | CPU | before: wall | before: CPU | target | holds | load | runs |",
             "|---|--:|--:|--:|--:|--:|---|---|--:|"]
    for case, label, other, limit in CASES:
        found = pooled(results, case)
        if not found or other not in found:
            continue
        base = found[other]
        now = found.get("zarvok-reserve")
        then = found.get("before")
        wall = ratio(now and now[0], base[0])
        cpu = ratio(now and now[1], base[1])
        lines.append(
            f"| {label} | {show(wall)} | {show(cpu)} | {show(ratio(then and then[0], base[0]))} | "
            f"{show(ratio(then and then[1], base[1]))} | ≤ {limit:.2f} | {verdict(wall, limit)} | "
            f"{loads(results, case)} | {now[2] if now else 0} |")
        if case == "S1-first":
            lines.append(f"| S1 first pass CPU / cp -p's CPU (beside sync) | | {show(cpu)} | | "
                         f"{show(ratio(then and then[1], base[1]))} | ≤ {CPU_LIMIT:.2f} | "
                         f"{verdict(cpu, CPU_LIMIT)} | | |")
    lines.append("")
    medians = []
    for case, label, _, _ in CASES:
        for command, (wall, cpu, runs) in sorted(pooled(results, case).items()):
            medians.append(f"| {case} | {command} | {wall * 1000:.0f} ms | {cpu * 1000:.0f} ms | "
                           f"{runs} |")
    if medians:
        lines += ["| case | command | median wall | mean CPU | runs |", "|---|---|--:|--:|--:|"]
        lines += medians + [""]
    try:
        with open(os.path.join(results, "calls")) as file:
            calls = [line.split() for line in file if line.strip()]
        lines += ["Kernel calls per matching file of S1 (strace -c -f, whole process):", "",
                  "| command | first pass | replace pass | target |", "|---|--:|--:|---|"]
        by_tool = {}
        for tool, case, value in calls:
            by_tool.setdefault(tool, {})[case] = value
        for tool, cases in by_tool.items():
            target = (f"≤ {CALL_LIMITS['first']} / {CALL_LIMITS['replace']}"
                      if tool == "zarvok-reserve" else "")
            lines.append(f"| {tool} | {cases.get('first', '–')} | {cases.get('replace', '–')} | "
                         f"{target} |")
        lines.append("")
    except OSError:
        pass
    try:
        with open(os.path.join(results, "memory")) as file:
            memory = [line.split() for line in file if line.strip()]
        lines += [f"S3 (100,000 files), peak resident memory of a one-shot run (GNU time), "
                  f"target < {MEMORY_LIMIT_MIB} MiB:", "",
                  "| command | first pass | unchanged run |", "|---|--:|--:|"]
        by_tool = {}
        for tool, case, kib in memory:
            by_tool.setdefault(tool, {})[case] = f"{int(kib) / 1024:.1f} MiB"
        for tool, cases in by_tool.items():
            lines.append(f"| {tool} | {cases.get('first', '–')} | {cases.get('unchanged', '–')} |")
    except OSError:
        pass
    print("\n".join(lines).rstrip())


main()
