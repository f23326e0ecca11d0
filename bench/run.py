#!/usr/bin/env python3
"""Benchmarks dallyfeed against the floor, cat and the one-liners a user would reach for.

Phases: screen (which contenders stream, and which write dallyfeed's bytes), time
(hyperfine, per data set and consumer), memory (peak resident set), latency (the latency
harness), report (Markdown tables on standard output). Where it is goes to standard error.
With --smoke it uses tiny data, screens, and runs the latency harness once, timing nothing.
"""

import argparse
import contextlib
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
AWK_PROGRAM = 'BEGIN { ORS = "" } NR > 1 { print "\\n" } { print; fflush() }'
PERL_PROGRAM = ('$| = 1; my $held = ""; '
                'while (<STDIN>) { my $nl = chomp; print $held, $_; $held = $nl ? "\\n" : "" }')
PYTHON_PROGRAM = """\
import os, sys
held = b''
for line in sys.stdin.buffer:
    if line.endswith(b'\\n'):
        os.writev(1, (held, memoryview(line)[:-1]))
        held = b'\\n'
    else:
        os.writev(1, (held, line))
        held = b''
"""
PEERS = {
    "gawk": ["gawk", AWK_PROGRAM],
    "mawk -W interactive": ["mawk", "-W", "interactive", AWK_PROGRAM],
    "mawk": ["mawk", AWK_PROGRAM],
    "perl": ["perl", "-e", PERL_PROGRAM],
    "python3": ["python3", "-c", PYTHON_PROGRAM],
}


@dataclasses.dataclass(frozen=True)
class DataSet:
    description: str
    kind: str
    amount: int  # lines, or bytes for the one huge line
    smoke_amount: int


DATA_SETS = {
    "S": DataSet("2,000,000 lines of about 40 bytes", "short", 2_000_000, 2_000),
    "E": DataSet("5,000,000 empty lines", "empty", 5_000_000, 5_000),
    "L": DataSet("2,000 lines of 256 KiB", "long", 2_000, 3),
    "H": DataSet("one 512 MiB line", "huge", 512 * MIB, MIB),
}

CONSUMERS = {"/dev/null": "> /dev/null", "pipe": "| cat > /dev/null"}

LATENCY_LINES = {"steady": 20_000, "burst": 20_000}
LATENCY_SMOKE_LINES = 200
LATENCY_ROUNDS = 3
STATISTICS = ("p50", "p90", "p99", "max")

# A contender that must stream is given this long to show its first line; any other, a
# short time in a smoke run, where only the harness's working is at stake.
STREAM_DEADLINE = {"must": 60.0, "full": 10.0, "smoke": 1.0}


@dataclasses.dataclass
class Contender:
    name: str
    argv: list
    must_stream: bool = False  # dallyfeed and the floor: the run stops if they do not
    checked: bool = True  # its bytes are compared with dallyfeed's
    peer: bool = True  # ranked against dallyfeed when it does the same job
    streams: bool = True
    differs_on: list = dataclasses.field(default_factory=list)
    too_slow_on: set = dataclasses.field(default_factory=set)

    def ranked(self):
        """A peer that does dallyfeed's job everywhere, and so is compared with it."""
        return self.peer and self.streams and not self.differs_on and not self.too_slow_on

    def problems(self, give_up):
        found = [] if self.streams else ["does not stream"]
        found += [f"differs on {label}" for label in self.differs_on]
        found += [f"over {give_up:g} s on {label}, not timed there"
                  for label in sorted(self.too_slow_on)]
        return found


def progress(message):
    print(message, file=sys.stderr, flush=True)


# Data.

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
    data_set = DATA_SETS[name]
    amount = data_set.smoke_amount if smoke else data_set.amount
    path = os.path.join(directory, f"{name}-{data_set.kind}-{amount}.dat")
    if not os.path.exists(path):
        progress(f"generating data set {name}: {path}")
        partial = path + ".partial"
        generate(partial, data_set.kind, amount)
        os.replace(partial, path)
    return path


# Running a contender.

@contextlib.contextmanager
def reaped(proc):
    """Kills and reaps proc however its use ends."""
    try:
        yield proc
    finally:
        proc.kill()
        proc.wait()
        for stream in (proc.stdin, proc.stdout):
            if stream:
                stream.close()


def streams(argv, deadline):
    """Whether a line shows on the output while the input is still open."""
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    with reaped(proc):
        proc.stdin.write(b"first\nsecond")
        seen = b""
        end = time.monotonic() + deadline
        while b"first" not in seen:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(proc.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                return False
            seen += chunk
        return True


def output_digest(argv, path=None, data=None, limit=None):
    """SHA-256 of what argv writes for the input file path, or for the bytes data; None
    when it takes longer than limit seconds."""
    digest = hashlib.sha256()
    end = time.monotonic() + limit if limit else None
    with contextlib.ExitStack() as stack:
        source = stack.enter_context(open(path, "rb")) if path else subprocess.PIPE
        proc = stack.enter_context(reaped(subprocess.Popen(
            argv, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)))
        if data is not None:
            proc.stdin.write(data)
            proc.stdin.close()
        while True:
            wait = None if end is None else end - time.monotonic()
            if wait is not None and wait <= 0:
                return None
            ready, _, _ = select.select([proc.stdout], [], [], wait)
            if not ready:
                return None
            chunk = os.read(proc.stdout.fileno(), MIB)
            if not chunk:
                return digest.hexdigest()
            digest.update(chunk)


def shell_command(argv, path, consumer):
    return f"{shlex.join(argv)} < {shlex.quote(path)} {CONSUMERS[consumer]}"


def rotated(names, turn):
    """names, starting turn places further on: each round of timing starts with another
    contender, so that a slow spell on a shared machine costs them all alike."""
    turn %= len(names)
    return names[turn:] + names[:turn]


# Phases.

def screen(contenders, checks, args):
    """Marks who streams, whose bytes differ from dallyfeed's, and who is too slow."""
    for c in contenders.values():
        kind = "must" if c.must_stream else "smoke" if args.smoke else "full"
        progress(f"screening: does {c.name} stream?")
        c.streams = streams(c.argv, STREAM_DEADLINE[kind])
        if c.must_stream and not c.streams:
            sys.exit(f"{c.name} must stream, and does not")
    for label, source in checks.items():
        want = output_digest(contenders["dallyfeed"].argv, **source)
        for c in contenders.values():
            if not c.checked or not c.streams:
                continue
            progress(f"screening: {c.name}'s bytes on {label}")
            got = output_digest(c.argv, **source, limit=args.give_up)
            if got is None:
                c.too_slow_on.add(label)
            elif got != want:
                c.differs_on.append(label)
    if contenders["floor"].differs_on:
        sys.exit("the floor must write dallyfeed's bytes")


def hyperfine_medians(commands, runs, warmup, per_round=2):
    """Median wall time of each command, over runs taken in rounds in rotated order."""
    names = list(commands)
    times = {name: [] for name in names}
    rounds = -(-runs // per_round)
    for round_number in range(rounds):
        progress(f"  round {round_number + 1} of {rounds}")
        with tempfile.NamedTemporaryFile("r", suffix=".json") as report:
            argv = ["hyperfine", "--style", "none", "--runs", str(per_round),
                    "--warmup", str(warmup if round_number == 0 else 0),
                    "--export-json", report.name]
            for name in rotated(names, round_number):
                argv += ["--command-name", name, commands[name]]
            done = subprocess.run(argv, check=False, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            if done.returncode != 0:
                sys.exit("hyperfine failed:\n" + done.stderr.decode(errors="replace"))
            for result in json.load(report)["results"]:
                times[result["command"]] += result["times"]
    return {name: statistics.median(samples) for name, samples in times.items()}


def time_all(timed, sets, paths, args):
    """Median seconds per (consumer, data set, contender); None where it was too slow."""
    medians = {}
    for consumer in CONSUMERS:
        for name in sets:
            progress(f"timing: {name} to {consumer}")
            commands = {c.name: shell_command(c.argv, paths[name], consumer)
                        for c in timed if name not in c.too_slow_on}
            found = hyperfine_medians(commands, args.runs, args.warmup)
            for c in timed:
                medians[(consumer, name, c.name)] = found.get(c.name)
    return medians


def peak_memory_kib(argv, path):
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *argv], stdin=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def memory_all(timed, sets, paths):
    """Peak KiB per contender: at start-up (empty input), then per data set."""
    peaks = {}
    with tempfile.NamedTemporaryFile() as empty:
        for c in timed:
            progress(f"memory: {c.name}")
            peaks[c.name] = [peak_memory_kib(c.argv, empty.name)] + [
                None if name in c.too_slow_on else peak_memory_kib(c.argv, paths[name])
                for name in sets]
    return peaks


def latency_all(harness, relays, line_counts, rounds):
    """Median over rounds of each statistic, per (contender, mode), in rotated order."""
    samples = {(c.name, mode): [] for c in relays for mode in line_counts}
    for round_number in range(rounds):
        for c in rotated(relays, round_number):
            for mode, lines in line_counts.items():
                progress(f"latency: {c.name}, {mode}, round {round_number + 1} of {rounds}")
                done = subprocess.run([*harness, mode, str(lines), "--", *c.argv],
                                      capture_output=True, check=False, timeout=300)
                if done.returncode != 0:
                    sys.exit(f"latency harness failed for {c.name}:\n"
                             + done.stderr.decode(errors="replace"))
                samples[(c.name, mode)].append(json.loads(done.stdout))
    return {key: {stat: statistics.median(run[stat] for run in runs) for stat in STATISTICS}
            for key, runs in samples.items()}


# Report.

def print_table(title, header, rows):
    print(f"\n**{title}**\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def report(contenders, timed, sets, medians, peaks, delays, args):
    print(f"Measured on {time.strftime('%Y-%m-%d')}, {platform.machine()}, "
          f"{os.cpu_count()} cores.\n")
    ranked = [c.name for c in contenders.values() if c.ranked()]
    print(f"- ranked against dallyfeed: {', '.join(ranked) or 'none'}")
    for c in contenders.values():
        problems = c.problems(args.give_up)
        if problems:
            print(f"- {c.name}: {', '.join(problems)}; not ranked")
    header = ["contender"] + [f"{name}: {DATA_SETS[name].description}" for name in sets]
    for consumer in CONSUMERS:
        rows = []
        for c in timed:
            cells = []
            for name in sets:
                seconds = medians[(consumer, name, c.name)]
                floor = medians[(consumer, name, "floor")]
                mark = " ✗" if name in c.differs_on else ""
                cells.append(f"> {args.give_up:g} s" if seconds is None
                             else f"{seconds:.3f} ({seconds / floor:.2f}×){mark}")
            rows.append([c.name] + cells)
        print_table(f"Standard output to {consumer}: median seconds (ratio to the floor)",
                    header, rows)
    print_table("Peak memory (MiB, maximum resident set)", ["contender", "start-up", *sets],
                [[c.name] + ["—" if kib is None else f"{kib / 1024:.1f}" for kib in peaks[c.name]]
                 for c in timed])
    print_table("Latency: microseconds from a line's write to its arrival",
                ["contender"] + [f"{mode} {stat}" for mode in LATENCY_LINES for stat in STATISTICS],
                [[c.name] + [f"{delays[(c.name, mode)][stat]:.1f}" for mode in LATENCY_LINES
                             for stat in STATISTICS] for c in timed])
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
    parser.add_argument("--give-up", type=float, default=30.0, metavar="SECONDS",
                        help="a contender slower than this on a data set is not timed on it")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny data; screen and run the latency harness, time nothing")
    args = parser.parse_args()

    sets = args.sets.split(",")
    os.makedirs(args.data, exist_ok=True)
    emulator = shlex.split(args.emulator)
    built = [Contender("dallyfeed", [*emulator, os.path.abspath(args.program)],
                       must_stream=True, checked=False, peer=False),
             Contender("floor", [*emulator, os.path.abspath(args.floor)],
                       must_stream=True, peer=False),
             Contender("cat", ["cat"], checked=False, peer=False)]
    contenders = {c.name: c for c in built}
    for name, argv in PEERS.items():
        if shutil.which(argv[0]):
            contenders[name] = Contender(name, argv)
        else:
            progress(f"{name}: not installed, left out")

    paths = {name: data_path(args.data, name, args.smoke) for name in sets}
    checks = {"probe": {"data": probe_bytes()}, **{n: {"path": p} for n, p in paths.items()}}
    screen(contenders, checks, args)
    relays = [c for c in contenders.values() if c.streams]  # timed, whatever their bytes
    harness = [*emulator, os.path.abspath(args.latency)]
    if args.smoke:
        # Every relay's lines arrive whole and in order; no timing is judged.
        latency_all(harness, relays, dict.fromkeys(LATENCY_LINES, LATENCY_SMOKE_LINES), 1)
        print("smoke run: dallyfeed and the floor stream and agree on every data set, and "
              "the latency harness ran every relay")
        return

    medians = time_all(relays, sets, paths, args)
    peaks = memory_all(relays, sets, paths)
    delays = latency_all(harness, relays, LATENCY_LINES, LATENCY_ROUNDS)
    report(contenders, relays, sets, medians, peaks, delays, args)


if __name__ == "__main__":
    main()
