#!/usr/bin/env python3
"""Benchmarks dallyfeed against the floor, cat and the one-liners a user would reach for.

Generates its data sets (deterministically, in --data), checks that every contender
streams and writes the same bytes as dallyfeed, times them all with hyperfine and prints
Markdown tables: median time and ratio to the floor, per data set and consumer, and peak
memory. With --smoke it uses tiny data and only checks streaming and bytes.
"""

import argparse
import hashlib
import json
import os
import platform
import select
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Each peer holds the newline back and flushes once per line, as dallyfeed does, written
# the way an expert would for speed: the held newline and the line go out in one write,
# and no line is copied to put them together (python writes a view of it, unbuffered).
AWK_PROGRAM = 'BEGIN { ORS = "" } NR > 1 { print "\\n" } { print; fflush() }'
PEERS = {
    "gawk": ["gawk", AWK_PROGRAM],
    "mawk -W interactive": ["mawk", "-W", "interactive", AWK_PROGRAM],
    "mawk": ["mawk", AWK_PROGRAM],
    "perl": ["perl", "-e",
             '$| = 1; my $held = ""; '
             'while (<STDIN>) { my $nl = chomp; print $held, $_; $held = $nl ? "\\n" : "" }'],
    "python3": ["python3", "-c",
                "import os, sys\n"
                "held = b''\n"
                "for line in sys.stdin.buffer:\n"
                "    if line.endswith(b'\\n'):\n"
                "        os.writev(1, (held, memoryview(line)[:-1]))\n"
                "        held = b'\\n'\n"
                "    else:\n"
                "        os.writev(1, (held, line))\n"
                "        held = b''\n"],
}

MIB = 1 << 20

# name: (description, full size generator arguments, smoke size generator arguments)
DATA_SETS = {
    "S": ("2,000,000 lines of about 40 bytes", ("short", 2_000_000), ("short", 2_000)),
    "E": ("5,000,000 empty lines", ("empty", 5_000_000), ("empty", 5_000)),
    "L": ("2,000 lines of 256 KiB", ("long", 2_000), ("long", 3)),
    "H": ("one 512 MiB line", ("huge", 512 * MIB), ("huge", MIB)),
}

CONSUMERS = {"/dev/null": "> /dev/null", "pipe": "| cat > /dev/null"}

# Ratio to the floor that dallyfeed must stay within, per data set, and to each peer.
TARGETS = {"S": 1.10, "E": 1.10, "L": 0.5, "H": 0.85}
PEER_TARGET = 0.7

# Latency: lines per run and mode, runs per contender, and dallyfeed's targets: burst p50
# against the floor's, steady p50 against cat's.
LATENCY_LINES = {"steady": 20_000, "burst": 20_000}
LATENCY_SMOKE_LINES = {"steady": 200, "burst": 200}
LATENCY_ROUNDS = 3
LATENCY_TARGETS = {"burst": ("floor", 1.15), "steady": ("cat", 1.2)}
STATISTICS = ("p50", "p90", "p99", "max")


def generate(path, kind, amount):
    """Writes a data set; the same arguments always give the same bytes."""
    with open(path, "wb") as out:
        if kind == "short":
            state = 12345
            pool = []
            for i in range(4096):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                length = 30 + state % 21
                pool.append((b"%05d " % i + b"abcdefghijklmnopqrstuvwxyz0123456789" * 2)[:length]
                            + b"\n")
            chunk = []
            for i in range(amount):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                chunk.append(pool[state % 4096])
                if len(chunk) == 65536:
                    out.write(b"".join(chunk))
                    chunk = []
            out.write(b"".join(chunk))
        elif kind == "empty":
            out.write(b"\n" * amount)
        elif kind == "long":
            line = (b"0123456789abcdef" * (256 * 1024 // 16))[:-1] + b"\n"
            for _ in range(amount):
                out.write(line)
        elif kind == "huge":
            block = b"x" * MIB
            for _ in range(amount // MIB - 1):
                out.write(block)
            out.write(block[:-1] + b"\n")


def probe_bytes():
    """Small input that catches a peer which mangles bytes: NUL, CR, high bytes."""
    return b"plain\nnul\0inside\n\0\ncr\r\nhigh\xff\xfe\n\nlast line\n"


def data_path(directory, name, smoke):
    description, full, tiny = DATA_SETS[name]
    kind, amount = tiny if smoke else full
    path = os.path.join(directory, f"{name}-{kind}-{amount}.dat")
    if not os.path.exists(path):
        partial = path + ".partial"
        generate(partial, kind, amount)
        os.replace(partial, path)
    return path


def streams(argv, deadline=10.0):
    """Whether a line shows on the output while the input is still open."""
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    try:
        proc.stdin.write(b"first\nsecond")
        seen = b""
        end = time.monotonic() + deadline
        while b"first" not in seen:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                return False
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return False
            seen += chunk
        return True
    finally:
        proc.kill()
        proc.wait()
        proc.stdin.close()
        proc.stdout.close()


def output_digest(argv, path=None, data=None, limit=None):
    """SHA-256 of what argv writes for the input file path, or for the bytes data; None
    when it takes longer than limit seconds."""
    digest = hashlib.sha256()
    stdin = open(path, "rb") if path else subprocess.PIPE
    end = time.monotonic() + limit if limit else None
    proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if data is not None:
            proc.stdin.write(data)
            proc.stdin.close()
        out = proc.stdout.fileno()
        while True:
            wait = None if end is None else end - time.monotonic()
            if wait is not None and wait <= 0:
                return None
            ready, _, _ = select.select([out], [], [], wait)
            if not ready:
                return None
            chunk = os.read(out, MIB)
            if not chunk:
                break
            digest.update(chunk)
        proc.wait()
        return digest.hexdigest()
    finally:
        proc.kill()
        proc.wait()
        proc.stdout.close()
        if path:
            stdin.close()


def peak_memory_kib(argv, path):
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *argv], stdin=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def shell_command(argv, path, consumer):
    quoted = " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
    return f"{quoted} < '{path}' {CONSUMERS[consumer]}"


def rotated(names, turn):
    """names, starting turn places further on: each round of timing starts with another
    contender, so that a slow spell on a shared machine costs them all alike."""
    turn %= len(names)
    return names[turn:] + names[:turn]


def hyperfine_medians(commands, runs, warmup, per_round=2):
    """Median wall time of each command, over runs taken in rounds in rotated order."""
    names = list(commands)
    times = {name: [] for name in names}
    for round_number in range(-(-runs // per_round)):
        order = rotated(names, round_number)
        with tempfile.NamedTemporaryFile("r", suffix=".json") as report:
            argv = ["hyperfine", "--style", "none", "--runs", str(per_round),
                    "--warmup", str(warmup if round_number == 0 else 0),
                    "--export-json", report.name]
            for name in order:
                argv += ["--command-name", name, commands[name]]
            done = subprocess.run(argv, check=False, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            if done.returncode != 0:
                sys.exit("hyperfine failed:\n" + done.stderr.decode(errors="replace"))
            for result in json.load(report)["results"]:
                times[result["command"]] += result["times"]
    return {name: statistics.median(samples) for name, samples in times.items()}


def latencies(latency, argv, mode, lines):
    """p50, p90, p99 and max in microseconds of one run of the latency harness."""
    done = subprocess.run([*latency, mode, str(lines), "--", *argv], capture_output=True,
                          check=False, timeout=300)
    if done.returncode != 0:
        sys.exit(f"latency harness failed for {argv[0]}:\n" + done.stderr.decode(errors="replace"))
    return json.loads(done.stdout)


def latency_table(latency, contenders, line_counts, rounds):
    """Median over rounds of each statistic, per contender and mode, in rotated order."""
    names = list(contenders)
    samples = {(name, mode): [] for name in names for mode in line_counts}
    for round_number in range(rounds):
        for name in rotated(names, round_number):
            for mode, lines in line_counts.items():
                samples[(name, mode)].append(latencies(latency, contenders[name], mode, lines))
    return {key: {stat: statistics.median(run[stat] for run in runs) for stat in STATISTICS}
            for key, runs in samples.items()}


def print_latency(table, names):
    print("\n## Latency: microseconds from a line's write to its arrival\n")
    print("Steady: one 16-byte line every 50 µs. Burst: 100 such lines in one write every "
          "2 ms.\n")
    print("| contender | " + " | ".join(f"{mode} {stat}" for mode in LATENCY_LINES
                                       for stat in STATISTICS) + " |")
    print("|---|" + "---|" * (len(LATENCY_LINES) * len(STATISTICS)))
    for name in names:
        print(f"| {name} | " + " | ".join(f"{table[(name, mode)][stat]:.1f}"
                                          for mode in LATENCY_LINES for stat in STATISTICS)
              + " |")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the dallyfeed binary")
    parser.add_argument("--floor", required=True, help="the floor binary built from floor.cpp")
    parser.add_argument("--latency", required=True,
                        help="the latency harness built from latency.cpp")
    parser.add_argument("--emulator", default="",
                        help="a command to run the built programs under (a cross build)")
    parser.add_argument("--data", default=os.path.join(here, "..", "build", "bench-data"),
                        help="where the data sets are generated and kept")
    parser.add_argument("--sets", default="S,E,L,H", help="data sets, comma separated")
    parser.add_argument("--runs", type=int, default=6, help="timed runs of each command")
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--give-up", type=float, default=30.0, metavar="SECONDS",
                        help="a contender slower than this on a data set is not timed on it")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny data; check streaming and bytes only, time nothing")
    args = parser.parse_args()

    sets = args.sets.split(",")
    os.makedirs(args.data, exist_ok=True)
    emulator = shlex.split(args.emulator)
    program = [*emulator, os.path.abspath(args.program)]
    contenders = {"dallyfeed": program, "floor": [*emulator, os.path.abspath(args.floor)],
                  "cat": ["cat"]}
    missing = []
    for name, argv in PEERS.items():
        if shutil.which(argv[0]):
            contenders[name] = argv
        else:
            missing.append(name)

    # Which contenders do the job: stream, and write dallyfeed's bytes.
    problems = {name: [] for name in contenders}
    for name, argv in contenders.items():
        if not streams(argv):
            problems[name].append("does not stream")
    if problems["dallyfeed"] or problems["floor"]:
        sys.exit(f"dallyfeed and the floor must stream: {problems}")
    paths = {name: data_path(args.data, name, args.smoke) for name in sets}
    checks = {"probe": {"data": probe_bytes()}}
    checks.update({name: {"path": path} for name, path in paths.items()})
    too_slow = {name: set() for name in contenders}
    for label, source in checks.items():
        want = output_digest(program, **source)
        for name, argv in contenders.items():
            if name in ("dallyfeed", "cat") or "does not stream" in problems[name]:
                continue
            got = output_digest(argv, **source, limit=args.give_up)
            if got is None:
                too_slow[name].add(label)
                problems[name].append(f"over {args.give_up:g} s on {label}, not timed there")
            elif got != want:
                problems[name].append(f"differs on {label}")

    print(f"# dallyfeed benchmark, {time.strftime('%Y-%m-%d')}, {platform.machine()}, "
          f"{os.cpu_count()} cores\n")
    for name, issues in problems.items():
        if issues:
            print(f"- {name}: {', '.join(issues)}; not ranked")
    for name in missing:
        print(f"- {name}: not installed")
    if problems["floor"]:
        sys.exit("the floor must write dallyfeed's bytes")
    latency = [*emulator, os.path.abspath(args.latency)]
    relays = {n: a for n, a in contenders.items() if "does not stream" not in problems[n]}
    if args.smoke:
        # Every relay's lines arrive whole and in order; no timing is judged.
        latency_table(latency, relays, LATENCY_SMOKE_LINES, 1)
        print("\nsmoke run: dallyfeed and the floor stream and agree on every data set, and "
              "the latency harness ran every relay")
        return

    timed = {n: a for n, a in contenders.items() if "does not stream" not in problems[n]}
    ratios = {}
    for consumer in CONSUMERS:
        print(f"\n## Standard output to {consumer}: median seconds (ratio to the floor)\n")
        print("| contender | " + " | ".join(f"{s}: {DATA_SETS[s][0]}" for s in sets) + " |")
        print("|---|" + "---|" * len(sets))
        cells = {name: [] for name in timed}
        for data_set in sets:
            commands = {n: shell_command(a, paths[data_set], consumer) for n, a in timed.items()
                        if data_set not in too_slow[n]}
            medians = hyperfine_medians(commands, args.runs, args.warmup)
            floor = medians["floor"]
            for name in timed:
                if name not in medians:
                    cells[name].append(f"> {args.give_up:g} s")
                    continue
                ratio = medians[name] / floor
                ratios[(consumer, data_set, name)] = ratio
                mark = " ✗" if any(data_set in p for p in problems[name]) else ""
                cells[name].append(f"{medians[name]:.3f} ({ratio:.2f}×){mark}")
        for name in timed:
            print(f"| {name} | " + " | ".join(cells[name]) + " |")

    print("\n## Peak memory (MiB, maximum resident set)\n")
    print("| contender | start-up | " + " | ".join(sets) + " |")
    print("|---|---|" + "---|" * len(sets))
    memory = {}
    with tempfile.NamedTemporaryFile() as empty:
        for name, argv in timed.items():
            row = [peak_memory_kib(argv, empty.name)]
            row += [None if s in too_slow[name] else peak_memory_kib(argv, paths[s]) for s in sets]
            memory[name] = row
            print(f"| {name} | " + " | ".join("—" if kib is None else f"{kib / 1024:.1f}"
                                               for kib in row) + " |")

    delays = latency_table(latency, relays, LATENCY_LINES, LATENCY_ROUNDS)
    print_latency(delays, relays)

    misses = []
    ranked = [n for n in timed if not problems[n] and n not in ("dallyfeed", "floor", "cat")]
    for (consumer, data_set, name), ratio in ratios.items():
        if name == "dallyfeed" and ratio > TARGETS[data_set]:
            misses.append(f"{data_set} to {consumer}: {ratio:.2f}× the floor, "
                          f"target {TARGETS[data_set]:.2f}×")
        if name in ranked:
            to_peer = ratios[(consumer, data_set, "dallyfeed")] / ratio
            if to_peer > PEER_TARGET:
                misses.append(f"{data_set} to {consumer}: {to_peer:.2f}× {name}'s time, "
                              f"target {PEER_TARGET:.2f}×")
    for mode, (reference, target) in LATENCY_TARGETS.items():
        ratio = delays[("dallyfeed", mode)]["p50"] / delays[(reference, mode)]["p50"]
        if ratio > target:
            misses.append(f"{mode} latency p50: {ratio:.2f}× {reference}'s, target {target:.2f}×")
    if "S" in sets and memory["dallyfeed"][1 + sets.index("S")] - memory["dallyfeed"][0] > 1024:
        misses.append("S: more than 1 MiB above the start-up footprint")
    if "H" in sets and memory["dallyfeed"][1 + sets.index("H")] > 1.1 * 512 * 1024:
        misses.append("H: more than 1.1 times the line's size")
    print("\nTargets: " + ("all met" if not misses else "missed: " + "; ".join(misses)))


if __name__ == "__main__":
    main()
