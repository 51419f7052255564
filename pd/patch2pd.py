#!/usr/bin/env python3
"""patch2pd: a patchrun script as a Pure Data patch.

Each `obj` becomes an object box, each `connect` a connection, every outlet
of every box gets a [print BOX:OUTLET] (or, with --trace CLASS, a box
[CLASS BOX OUTLET]), and the `send`s and `wait`s become a timed message
sequence started by [loadbang] and ended by `; pd quit`.

    patch2pd.py SCRIPT [-o PATCH.pd] [--trace CLASS] [--outlets CLASS=N ...]
    pd -nogui -noaudio -nomidi -batch -noprefs -stderr -path build/pd -open PATCH.pd

Only scripts whose messages Pure Data carries exactly are translated: numbers
that a 32-bit float holds exactly (integers up to 2^24), and the statements
and built-in classes Pure Data has an equivalent for. Anything else stops the
translation with exit status 3 and the reason.
"""

import argparse
import os
import re
import struct
import sys

# Outlets of the built-ins that have a Pure Data counterpart, and of the
# plug-in classes (read from cmake/plugins.txt, the project's one list of
# them). Pass --outlets CLASS=N for a class not listed.
OUTLETS = {
    "noteout": 0,
    "metro": 1,
    "delay": 1,
    "makenote": 1,
    "step": 2,
    "pack": 1,
    "+": 1,
    "-": 1,
    "*": 1,
    "/": 1,
    "float": 1,
    "f": 1,
    "int": 1,
    "i": 1,
    "spigot": 1,
    "random": 1,
    "ctlout": 0,
}
PLUGIN_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "plugins.txt")
if os.path.exists(PLUGIN_LIST):
    with open(PLUGIN_LIST, encoding="utf-8") as listing:
        for entry in listing:
            fields = entry.split()
            if fields and fields[0][0].isalpha():
                OUTLETS[fields[0]] = int(fields[1])
BUILTINS = {"noteout", "metro", "delay", "makenote", "step", "route", "trigger", "t", "pack", "unpack", "+", "-", "*",
            "/", "select", "sel", "float", "f", "int", "i", "spigot", "random", "ctlout"}

INT_RE = re.compile(r"^[+-]?[0-9]+$")
FLOAT_RE = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$")
EXACT_INT = 1 << 24


class Untranslatable(Exception):
    pass


def is_int(tok):
    return bool(INT_RE.match(tok)) and -(1 << 63) <= int(tok) < (1 << 63)


def is_float(tok):
    return tok in ("inf", "-inf", "nan") or (bool(FLOAT_RE.match(tok)) and not INT_RE.match(tok)) or (
        bool(INT_RE.match(tok)) and not is_int(tok))


def float32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def pd_atom(tok):
    """One script token as Pure Data message text, or Untranslatable."""
    if is_int(tok):
        n = int(tok)
        if abs(n) > EXACT_INT:
            raise Untranslatable(f"integer {tok} is beyond what a 32-bit float holds exactly")
        return str(n)
    if is_float(tok):
        try:
            v = float(tok)
        except ValueError:
            v = float("nan")
        if v != v or v in (float("inf"), float("-inf")):
            raise Untranslatable(f"{tok} cannot be typed into Pure Data")
        try:
            exact = float32(v) == v
        except OverflowError:
            exact = False
        if not exact:
            raise Untranslatable(f"float {tok} is not exact in 32 bits")
        return "%.9g" % v
    # a symbol: Pure Data must not read it as a number or a dollar argument
    if tok[0] in "+-.0123456789" or "$" in tok or "\\" in tok:
        raise Untranslatable(f"symbol {tok} would not reach Pure Data as the same symbol")
    return tok.replace(",", "\\,").replace(";", "\\;")


def message_text(tokens):
    """The text of a message box for `send`'s SELECTOR [ATOM ...]."""
    sel, rest = tokens[0], tokens[1:]
    if is_int(sel) or is_float(sel):
        return " ".join(pd_atom(t) for t in tokens)
    if sel == "bang":
        return "bang"
    if sel in ("int", "float"):
        if len(rest) != 1:
            raise Untranslatable(f"{sel} takes one number")
        return pd_atom(rest[0])
    return " ".join([pd_atom(sel)] + [pd_atom(t) for t in rest])


class Canvas:
    """The boxes and connections of one canvas, numbered as Pure Data does."""

    def __init__(self, x):
        self.lines = []
        self.count = 0
        self.row = 0
        self.x = x

    def box(self, kind, text, x=None):
        y = 10 + 25 * self.row
        self.row += 1
        self.lines.append(f"#X {kind} {self.x if x is None else x} {y} {text};")
        self.count += 1
        return self.count - 1

    def connect(self, src, outlet, dst, inlet):
        self.lines.append(f"#X connect {src} {outlet} {dst} {inlet};")


# The script's boxes live in a subpatch of this name; clearing it at the end
# deletes them in the order they were made, as patchrun does when a script
# ends.
SCRIPT_CANVAS = "patch2pd-script"


def translate(script, trace="print", outlets=None):
    counts = dict(OUTLETS)
    counts.update(outlets or {})
    patch = Canvas(10)
    seq = Canvas(10)
    seq.box("restore", f"pd {SCRIPT_CANVAS}")  # the subpatch is box 0 of the main canvas
    boxes = {}  # name -> (index, class)
    receivers = {}  # (name, inlet) -> receiver symbol
    groups = [(0.0, [])]  # (wait before, [(receiver, text)])
    connects = []
    sent = False  # whether a message went before

    for lineno, raw in enumerate(script.splitlines(), 1):
        tokens = raw.split()
        if not tokens or tokens[0].startswith("#"):
            continue
        try:
            stmt = tokens[0]
            if stmt == "obj":
                if len(tokens) < 3:
                    raise Untranslatable("obj needs a name and a class")
                name, cls, args = tokens[1], tokens[2], tokens[3:]
                if name in boxes:
                    raise Untranslatable(f"{name} is made twice")
                if cls == "route":
                    counts = dict(counts)
                    counts["route"] = len(args) + 1
                elif cls in ("trigger", "t"):
                    counts = dict(counts)
                    counts[cls] = len(args) if args else 2
                elif cls == "unpack":
                    counts = dict(counts)
                    counts[cls] = len(args) if args else 2
                elif cls in ("select", "sel"):
                    counts = dict(counts)
                    counts[cls] = (len(args) if args else 1) + 1
                if cls not in counts:
                    raise Untranslatable(f"the outlets of {cls} are not known (--outlets {cls}=N)")
                if cls == "Ensemble":
                    raise Untranslatable("an Ensemble computes from a solution's doubles, which Pure Data carries as 32-bit floats")
                pd_args = [pd_atom(a) for a in args]
                if cls == "noteout":
                    text = "noteout " + (pd_args[0] if pd_args else "1")
                elif cls == "metro":
                    ms = float(args[0]) if args else 250.0
                    if ms < 1:
                        raise Untranslatable("a metro interval below 1 ms")
                    text = "metro " + (pd_args[0] if pd_args else "250")
                elif cls == "delay":
                    text = "delay " + (pd_args[0] if pd_args else "0")
                elif cls == "makenote":
                    vel = pd_args[0] if pd_args else "100"
                    dur = pd_args[1] if len(pd_args) > 1 else "250"
                    text = f"patchrun-makenote {vel} {dur}"
                elif cls == "step":
                    if args:
                        raise Untranslatable("step takes no creation arguments")
                    text = "patchrun-step"
                elif cls in ("trigger", "t"):
                    # Pure Data's trigger has no int: a float that the test keeps whole
                    kinds = {"b": "b", "bang": "b", "i": "f", "int": "f", "f": "f", "float": "f", "l": "l",
                             "list": "l", "a": "a", "anything": "a"}
                    if any(a not in kinds for a in args):
                        raise Untranslatable("trigger takes b, i, f, l or a")
                    text = " ".join(["trigger"] + [kinds[a] for a in args] if args else ["trigger", "a", "a"])
                elif cls == "pack":
                    text = " ".join(["pack"] + ["f" if a in ("i", "f") else pd_atom(a) for a in args])
                elif cls == "unpack":
                    text = " ".join(["unpack"] + ["f" for _ in args])
                elif cls in ("select", "sel"):
                    if any(not (is_int(a) or is_float(a)) for a in args):
                        raise Untranslatable("a select of symbols reads differently in Pure Data")
                    text = " ".join(["select"] + pd_args)
                elif cls in ("int", "i"):
                    text = " ".join(["int"] + pd_args)
                elif cls in ("float", "f"):
                    text = " ".join(["float"] + pd_args)
                elif cls == "ctlout":
                    text = " ".join(["ctlout"] + pd_args)
                elif cls == "route":
                    # Pure Data's route reads these names as types, and no name as numbers
                    if not args or any(a in ("list", "float", "bang", "symbol", "pointer") for a in args):
                        raise Untranslatable("a route without names or with a type name (list, float, ...) reads differently in Pure Data")
                    text = " ".join([cls] + pd_args)
                else:
                    text = " ".join([cls] + pd_args)
                index = patch.box("obj", text)
                # each script outlet: the Pd box and outlet it leaves from
                sources = [(index, j) for j in range(counts[cls])]
                if cls == "route":
                    # Pure Data's route sends a list of what is left, and a number
                    # it passes on as a list; patchrun's sends a bang, a number or
                    # the list: a patchrun-rest on every outlet
                    for j in range(len(args) + 1):
                        rest = patch.box("obj", "patchrun-rest", x=200)
                        patch.connect(index, j, rest, 0)
                        sources[j] = (rest, 0)
                boxes[name] = (index, cls, sources)
                for j, (src, out) in enumerate(sources):
                    if trace == "print":
                        t = patch.box("obj", f"print {name}:{j}", x=400)
                    else:
                        t = patch.box("obj", f"{trace} {name} {j}", x=400)
                    patch.connect(src, out, t, 0)
            elif stmt == "connect":
                if len(tokens) != 5:
                    raise Untranslatable("connect SRC OUTLET DST INLET")
                src, out, dst, inl = tokens[1:]
                if src not in boxes or dst not in boxes:
                    raise Untranslatable("connect names a box not made")
                sources = boxes[src][2]
                if not 0 <= int(out) < len(sources):
                    raise Untranslatable(f"{src} has no outlet {out}")
                s_box, s_out = sources[int(out)]
                if sent:
                    # a cord made after messages flowed: made at that point of
                    # the sequence, so the messages before it do not take it
                    groups[-1][1].append((f"pd-{SCRIPT_CANVAS}", f"connect {s_box} {s_out} {boxes[dst][0]} {int(inl)}"))
                else:
                    connects.append((s_box, s_out, boxes[dst][0], int(inl)))
            elif stmt == "send":
                if len(tokens) < 4:
                    raise Untranslatable("send NAME INLET MESSAGE")
                name, inlet = tokens[1], int(tokens[2])
                if name not in boxes:
                    raise Untranslatable(f"{name} is not made")
                if boxes[name][1] == "noteout" and tokens[3] in ("program", "panic"):
                    # MIDI-file controls of patchrun's noteout: no outlet sees them,
                    # and Pure Data's noteout has no such method
                    continue
                key = (name, inlet)
                if key not in receivers:
                    receivers[key] = f"patch2pd-{name}-{inlet}"
                groups[-1][1].append((receivers[key], message_text(tokens[3:])))
                sent = True
            elif stmt == "tempo":
                # the MIDI file's tempo: nothing a patch sees
                continue
            elif stmt == "wait":
                if len(tokens) != 2:
                    raise Untranslatable("wait MS")
                groups.append((float(tokens[1]), []))
            else:
                raise Untranslatable(f"{stmt} has no counterpart in a Pure Data patch")
        except Untranslatable as e:
            raise Untranslatable(f"{lineno}: {e}") from None
        except ValueError:
            raise Untranslatable(f"{lineno}: a malformed number") from None

    for (src, out, dst, inl) in connects:
        patch.connect(src, out, dst, inl)
    for (name, inlet), sym in receivers.items():
        r = patch.box("obj", f"r {sym}", x=250)
        patch.connect(r, 0, boxes[name][0], inlet)

    # the timed sequence, in the main canvas: each group's messages in one
    # box, then a delay on to the next group; the last one clears the
    # script's boxes and quits
    groups.append((0.0, None))
    prev = seq.box("obj", "loadbang")
    for i, (wait, sends) in enumerate(groups):
        if i > 0:
            # a wait is a clock event set when it begins: at its end it
            # fires after what was set before it and before what was set
            # during it, as Pure Data's clock orders a [delay] among others
            d = seq.box("obj", "delay %s" % ("%.17g" % wait))
            seq.connect(prev, 0, d, 0)
            prev = d
        if sends is None:
            q = seq.box("msg", f"\\; pd-{SCRIPT_CANVAS} clear \\; pd quit")
            seq.connect(prev, 0, q, 0)
            break
        t = seq.box("obj", "t b b")
        seq.connect(prev, 0, t, 0)
        if sends:
            m = seq.box("msg", " ".join(f"\\; {r} {text}" for r, text in sends))
            seq.connect(t, 1, m, 0)
        prev = t
    head = ["#N canvas 0 50 450 400 10;", f"#N canvas 300 50 1000 800 {SCRIPT_CANVAS} 0;"]
    return "\n".join(head + patch.lines + seq.lines) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description="Translate a patchrun script into a Pure Data patch.")
    ap.add_argument("script")
    ap.add_argument("-o", "--output", help="the patch to write (default: standard output)")
    ap.add_argument("--trace", default="print", help="the class of the box on each outlet (default: print)")
    ap.add_argument("--outlets", action="append", default=[], metavar="CLASS=N", help="outlets of a class not known")
    a = ap.parse_args(argv)
    outlets = {}
    for entry in a.outlets:
        cls, _, n = entry.partition("=")
        outlets[cls] = int(n)
    try:
        with open(a.script, encoding="utf-8") as f:
            script = f.read()
        text = translate(script, a.trace, outlets)
    except Untranslatable as e:
        print(f"patch2pd: {a.script}:{e}", file=sys.stderr)
        return 3
    except OSError as e:
        print(f"patch2pd: {e}", file=sys.stderr)
        return 1
    if a.output:
        with open(a.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
