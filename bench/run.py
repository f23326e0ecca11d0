#!/usr/bin/env python3
"""Benchmarks dallyfeed against the floor, cat and the one-liners a user would reach for.

Phases: screen (who streams, and who writes dallyfeed's bytes), time (hyperfine, per data
set and consumer), memory (peak resident set), latency (the latency harness), report
(Markdown tables on standard output). Each phase fills in the contenders' own records.
With --smoke it screens dallyfeed and the floor on tiny data and takes them once through
the other phases but the report. Progress goes to standard error.
"""

import argparse
import dataclasses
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

MIB = 1 << 20

# Each peer holds the newline back and flushes once per line, as dallyfeed does, written
# the way an expert would for speed: the held newline and the line go out in one write,
# and no line is copied to put them together (python writes a view of it, unbuffered).
PEERS = {
    "gawk": ["gawk", 'BEGIN { ORS = "" } NR > 1 { print "\\n" } { print; fflush() }'],
    "perl": ["perl", "-e", '$| = 1; my $held = ""; '
             'while (<STDIN>) { my $nl = chomp; print $held, $_; $held = $nl ? "\\n" : "" }'],
    "python3": ["python3", "-c", """\
import os, sys
held = b''
for line in sys.stdin.buffer:
    if line.endswith(b'\\n'):
        os.writev(1, (held, memoryview(line)[:-1]))
        held = b'\\n'
    else:
        os.writev(1, (held, line))
        held = b''
"""],
}

# name: what it holds, how it is made, how many lines (bytes for H), as many in a smoke run
DATA_SETS = {
    "S": ("2,000,000 lines of about 40 bytes", "short", 2_000_000, 2_000),
    "E": ("5,000,000 empty lines", "empty", 5_000_000, 5_000),
    "L": ("2,000 lines of 256 KiB", "long", 2_000, 3),
    "H": ("one 512 MiB line", "huge", 512 * MIB, MIB),
}
CONSUMERS = {"/dev/null": "> /dev/null", "pipe": "| cat > /dev/null"}
LATENCY_LINES = {"steady": 20_000, "burst": 20_000}
STATISTICS = ("p50", "p90", "p99", "max")
# Small input that catches a relay which mangles bytes: NUL, CR, high bytes.
PROBE = b"plain\nnul\0inside\n\0\ncr\r\nhigh\xff\xfe\n\nlast line\n"


@dataclasses.dataclass
class Contender:
    name: str
    argv: list
    # subject (dallyfeed: the bytes all are held to), floor (the least a relay must do),
    # bulk (cat: a limit, not a relay) or peer (ranked where it does dallyfeed's job)
    role: str
    problems: list = dataclasses.field(default_factory=list)
    seconds: dict = dataclasses.field(default_factory=dict)  # (consumer, data set): median
    peak_kib: dict = dataclasses.field(default_factory=dict)  # "start-up" or data set
    latency: dict = dataclasses.field(default_factory=dict)  # mode: {statistic: µs}

    @property
    def streams(self):
        return "does not stream" not in self.problems


def progress(message):
    print(message, file=sys.stderr, flush=True)


# Data.

def generate(path, kind, amount):
    """Writes a data set; the same arguments always give the same bytes."""
    with open(path, "wb") as out:
        if kind == "short":
            state, pool, chunk = 12345, [], []
            for i in range(4096):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                line = b"%05d " % i + b"abcdefghijklmnopqrstuvwxyz0123456789" * 2
                pool.append(line[:30 + state % 21] + b"\n")
            for _ in range(amount):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                chunk.append(pool[state % 4096])
                if len(chunk) == 65536:
                    out.write(b"".join(chunk))
                    chunk = []
            out.write(b"".join(chunk))
        elif kind == "empty":
            out.write(b"\n" * amount)
        elif kind == "long":
            out.write(((b"0123456789abcdef" * (256 * 1024 // 16))[:-1] + b"\n") * amount)
        else:
            for _ in range(amount // MIB - 1):
                out.write(b"x" * MIB)
            out.write(b"x" * (MIB - 1) + b"\n")


def data_path(directory, name, smoke):
    _, kind, amount, smoke_amount = DATA_SETS[name]
    amount = smoke_amount if smoke else amount
    path = os.path.join(directory, f"{name}-{kind}-{amount}.dat")
    if not os.path.exists(path):
        progress(f"generating data set {name}: {path}")
        generate(path + ".partial", kind, amount)
        os.replace(path + ".partial", path)
    return path


# Running a contender.

def streams(argv, deadline):
    """Whether a line shows on the output while the input is still open."""
    with subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, bufsize=0) as proc:
        try:
            proc.stdin.write(b"first\nsecond")
            seen, end = b"", time.monotonic() + deadline
            while b"first" not in seen:
                ready, _, _ = select.select([proc.stdout], [], [],
                                            max(0.0, end - time.monotonic()))
                chunk = os.read(proc.stdout.fileno(), 4096) if ready else b""
                if not chunk:
                    return False
                seen += chunk
            return True
        finally:
            proc.kill()


def output_digest(argv, data):
    """SHA-256 of what argv writes for the input data: a few bytes, or an open file."""
    digest = hashlib.sha256()
    small = isinstance(data, bytes)
    with subprocess.Popen(argv, stdin=subprocess.PIPE if small else data,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as proc:
        if small:
            proc.stdin.write(data)  # fits in the pipe: the contender has not run yet
            proc.stdin.close()
        for chunk in iter(lambda: proc.stdout.read(MIB), b""):
            digest.update(chunk)
    return digest.hexdigest()


def rotated(items, turn):
    """items, starting turn places further on: each round starts with another contender,
    so that a slow spell on a shared machine costs them all alike."""
    turn %= len(items)
    return items[turn:] + items[:turn]


# Phases.

def screen(contenders, paths):
    """Notes who does not stream, and whose bytes differ from dallyfeed's."""
    subject = contenders[0]
    for c in contenders:
        progress(f"screening: does {c.name} stream?")
        if not streams(c.argv, 60.0 if c.role in ("subject", "floor") else 10.0):
            c.problems.append("does not stream")
    checks = {"probe": PROBE, **paths}
    for label, source in checks.items():
        def digest(c, source=source):
            if isinstance(source, bytes):
                return output_digest(c.argv, source)
            with open(source, "rb") as data:
                return output_digest(c.argv, data)
        want = digest(subject)
        for c in contenders:
            if c.role in ("floor", "peer") and c.streams and digest(c) != want:
                c.problems.append(f"differs on {label}")
    for c in contenders:
        if c.role in ("subject", "floor") and c.problems:
            sys.exit(f"{c.name} must stream and write dallyfeed's bytes: {c.problems}")


def time_all(contenders, paths, runs, warmup, per_round=2):
    """Median wall time per consumer and data set, over runs taken in rotated rounds."""
    for consumer, redirection in CONSUMERS.items():
        for name, path in paths.items():
            progress(f"timing: {name} to {consumer}")
            samples = {c.name: [] for c in contenders}
            rounds = -(-runs // per_round)
            for turn in range(rounds):
                with tempfile.NamedTemporaryFile("r", suffix=".json") as report:
                    argv = ["hyperfine", "--style", "none", "--runs", str(per_round),
                            "--warmup", str(warmup if turn == 0 else 0),
                            "--export-json", report.name]
                    for c in rotated(contenders, turn):
                        command = f"{shlex.join(c.argv)} < {shlex.quote(path)} {redirection}"
                        argv += ["--command-name", c.name, command]
                    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
                    for result in json.load(report)["results"]:
                        samples[result["command"]] += result["times"]
            for c in contenders:
                c.seconds[(consumer, name)] = statistics.median(samples[c.name])


def peak_kib(argv, path):
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *argv], stdin=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def memory_all(contenders, paths):
    with tempfile.NamedTemporaryFile() as empty:
        for c in contenders:
            progress(f"memory: {c.name}")
            c.peak_kib["start-up"] = peak_kib(c.argv, empty.name)
            for name, path in paths.items():
                c.peak_kib[name] = peak_kib(c.argv, path)


def latency_all(harness, contenders, line_counts, rounds):
    """Median over rounds of each statistic, in rotated order."""
    runs = {(c.name, mode): [] for c in contenders for mode in line_counts}
    for turn in range(rounds):
        for c in rotated(contenders, turn):
            for mode, lines in line_counts.items():
                progress(f"latency: {c.name}, {mode}, round {turn + 1} of {rounds}")
                done = subprocess.run([*harness, mode, str(lines), "--", *c.argv],
                                      capture_output=True, check=False, timeout=300)
                if done.returncode != 0:
                    sys.exit(f"latency harness failed for {c.name}:\n"
                             + done.stderr.decode(errors="replace"))
                runs[(c.name, mode)].append(json.loads(done.stdout))
    for c in contenders:
        c.latency = {mode: {stat: statistics.median(run[stat] for run in runs[(c.name, mode)])
                            for stat in STATISTICS} for mode in line_counts}


# Report.

def print_table(title, header, rows):
    print(f"\n**{title}**\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def report(contenders, sets):
    print(f"Measured on {time.strftime('%Y-%m-%d')}, {platform.machine()}, "
          f"{os.cpu_count()} cores.\n")
    ranked = [c.name for c in contenders if c.role == "peer" and not c.problems]
    print(f"- ranked against dallyfeed: {', '.join(ranked) or 'none'}")
    for c in contenders:
        if c.role == "peer" and c.problems:
            print(f"- {c.name}: {', '.join(c.problems)}; not ranked")
    floor = next(c for c in contenders if c.role == "floor")
    for consumer in CONSUMERS:
        rows = []
        for c in contenders:
            cells = [f"{c.seconds[(consumer, s)]:.3f} "
                     f"({c.seconds[(consumer, s)] / floor.seconds[(consumer, s)]:.2f}×)"
                     for s in sets]
            rows.append([c.name, *cells])
        print_table(f"Standard output to {consumer}: median seconds (ratio to the floor)",
                    ["contender", *(f"{s}: {DATA_SETS[s][0]}" for s in sets)], rows)
    print_table("Peak memory (MiB, maximum resident set)", ["contender", "start-up", *sets],
                [[c.name, *(f"{kib / 1024:.1f}" for kib in c.peak_kib.values())]
                 for c in contenders])
    print_table("Latency: microseconds from a line's write to its arrival",
                ["contender", *(f"{mode} {stat}" for mode in LATENCY_LINES for stat in STATISTICS)],
                [[c.name, *(f"{c.latency[mode][stat]:.1f}" for mode in LATENCY_LINES
                            for stat in STATISTICS)] for c in contenders])
    print("\nSteady: one 16-byte line every 50 µs. Burst: 100 such lines in one write every 2 ms.")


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
    parser.add_argument("--smoke", action="store_true",
                        help="tiny data, dallyfeed and the floor, each phase once, no report")
    args = parser.parse_args()

    emulator = shlex.split(args.emulator)
    contenders = [Contender("dallyfeed", [*emulator, os.path.abspath(args.program)], "subject"),
                  Contender("floor", [*emulator, os.path.abspath(args.floor)], "floor")]
    if not args.smoke:
        contenders.append(Contender("cat", ["cat"], "bulk"))
        for name, argv in PEERS.items():
            if shutil.which(argv[0]):
                contenders.append(Contender(name, argv, "peer"))
            else:
                progress(f"{name}: not installed, left out")
    os.makedirs(args.data, exist_ok=True)
    sets = args.sets.split(",")
    paths = {name: data_path(args.data, name, args.smoke) for name in sets}
    harness = [*emulator, os.path.abspath(args.latency)]

    screen(contenders, paths)
    timed = [c for c in contenders if c.streams]
    if args.smoke:
        # Once through every phase, so that each outside tool it needs is run.
        time_all(timed, paths, runs=1, warmup=0, per_round=1)
        memory_all(timed, paths)
        latency_all(harness, timed, dict.fromkeys(LATENCY_LINES, 200), 1)
        print("smoke run: dallyfeed and the floor stream and agree on every data set, and "
              "hyperfine, /usr/bin/time and the latency harness ran both")
        return
    time_all(timed, paths, args.runs, args.warmup)
    memory_all(timed, paths)
    latency_all(harness, timed, LATENCY_LINES, 3)
    report(timed, sets)


if __name__ == "__main__":
    main()
