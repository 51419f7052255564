#!/usr/bin/env python3
"""Breeds by ear through patchrun's standard input, one candidate at a time.

Sends breed-by-ear's patch, then for each of the ten candidates: load it,
play two bars, show its notes, and ask for a rating (0-5) on the terminal
once those notes have arrived; then breeds the next generation and plays the
first child.

    examples/breed-interactively.py [--patchrun build/bin/patchrun] [--seed N]
                                    [--ratings 1,0,3,...] [--midi FILE]

--ratings gives the ten ratings up front (for scripts and tests). Without it
a terminal must be there to ask on: with none, the driver says so and exits
with status 2 rather than rate anything silently.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MARK = "assist ear in 0"  # a statement whose answer ends each exchange


def patch_head():
    """breed-by-ear's boxes and cords, up to its first clock start."""
    lines = []
    with open(os.path.join(HERE, "breed-by-ear.patch"), encoding="utf-8") as f:
        for line in f:
            lines.append(line)
            if line.strip() == "send clock 0 bang":
                return lines
    raise SystemExit("breed-interactively: breed-by-ear.patch has no 'send clock 0 bang'")


class Patchrun:
    def __init__(self, exe, seed, midi):
        args = [exe, "--seed", str(seed), "--print", "note,assist"]
        if midi:
            args += ["--midi", midi]
        self.proc = subprocess.Popen(args + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def run(self, statements):
        """Sends the statements and returns the note lines they printed."""
        for s in statements + [MARK]:
            self.proc.stdin.write(s.rstrip("\n") + "\n")
        self.proc.stdin.flush()
        notes = []
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("assist ear in 0"):
                return notes
            if line.startswith("note "):
                notes.append(line)
        raise SystemExit("breed-interactively: patchrun ended early (exit %s)" % self.proc.wait())

    def close(self):
        self.proc.stdin.close()
        for _ in self.proc.stdout:
            pass
        return self.proc.wait()


def describe(notes):
    ons = [int(n.split()[2]) for n in notes if int(n.split()[3]) > 0]
    if not ons:
        return "silent"
    return "%d notes, pitches %d-%d: %s" % (len(ons), min(ons), max(ons), " ".join(map(str, ons[:16])))


def ask(i, terminal):
    while True:
        terminal.write("rating for candidate %d (0-5): " % i)
        terminal.flush()
        answer = terminal.readline()
        if not answer:
            raise SystemExit("breed-interactively: the terminal closed before a rating was given")
        answer = answer.strip()
        if answer in ("0", "1", "2", "3", "4", "5"):
            return int(answer)
        terminal.write("a rating is a whole number from 0 to 5\n")


def main():
    ap = argparse.ArgumentParser(description="Breed by ear through patchrun's standard input.")
    ap.add_argument("--patchrun", default=os.path.join(HERE, "..", "build", "bin", "patchrun"))
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--ratings", help="ten ratings, comma-separated, instead of asking")
    ap.add_argument("--midi", help="write the notes to a MIDI file as well")
    a = ap.parse_args()

    ratings = None
    terminal = None
    if a.ratings:
        ratings = [int(r) for r in a.ratings.split(",")]
        if len(ratings) != 10 or any(r < 0 or r > 5 for r in ratings):
            ap.error("--ratings takes ten whole numbers from 0 to 5")
    else:
        try:
            terminal = open("/dev/tty", "r+")
        except OSError:
            print("breed-interactively: no terminal to ask for ratings on; give them with --ratings", file=sys.stderr)
            return 2

    run = Patchrun(a.patchrun, a.seed, a.midi)
    run.run(patch_head()[:-1])  # the patch, without the clock start
    run.run(["send clock 0 bang"])
    for i in range(10):
        notes = run.run(["send ear 0 load %d" % i, "wait 4000"])
        print("candidate %d: %s" % (i, describe(notes)), flush=True)
        r = ratings[i] if ratings else ask(i, terminal)
        run.run(["send ear 0 rate %d" % r])
    notes = run.run(["send breeder 0 NextGen MutationRate 0.2", "send ear 0 load 0", "wait 4000"])
    print("first child: %s" % describe(notes), flush=True)
    return run.close()


if __name__ == "__main__":
    sys.exit(main())
