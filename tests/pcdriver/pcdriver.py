"""What the drivers that run the project's programs on PCs nobody here
wrote share: QEMU and Bochs (tests/realpc/run_case.py) and DOSBox's own DOS
(tests/dosbox/run_case.py). Each driver keeps what is its emulator's own:
how it boots the machine, types and moves the mouse there, and reads the
machine's state back.

Here: the images the cases load, the shape of a case table and its command
line, the keys a case types and the mouse motion it sends, the simulator's
options for the machine a PC showed at the start, the run of velmorak-sim
--dos, the checks that hold a PC's screen, cursor, exit status and masks
against the simulator's report, and the verdict over a case's checks with
its known faults (KNOWN, AtTimes).

A case table maps a case's name to a dict; every driver reads these words
(each driver's table says what else it takes):
  tail      the command tail as typed after the program's name
  files     the files the program finds (each driver says how it names them)
  key       typed at the program's key wait (and then KEY_AFTER_EXIT after
            the exit, which must reach INT 16h)
  key_after how long the key wait lasts before the key is typed, in seconds
  bound     the case's own wall-time bound of one run, in seconds"""

import argparse
import json
import os
import shutil
import subprocess
import threading
import time

# ---------------------------------------------------------------- the files
ROM_BYTES = 65536


def rom(version=True, project=b"LX999"):
    """A 64 KB image of 5Ah bytes: neither erased (FFh) nor zero. The EC is
    absent, so any project tag differs from what the identity reads give
    and the prompt is always asked."""
    img = bytearray(b"\x5a" * ROM_BYTES)
    tags = (b"VER:1.23$" if version else b"") + b"PRJ:" + project + b"$"
    img[0x100:0x100 + len(tags)] = tags
    return bytes(img)


def lay_out(folder, files):
    """Writes {path with / between the parts: bytes} below `folder`."""
    os.makedirs(folder, exist_ok=True)
    for path, data in files.items():
        full = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


# ---------------------------------------------------------------- the case table
def arguments(doc, cases):
    """The command line every driver takes (its own options are added to the
    parser it gives back): one case, the program, the simulator, the case's
    own work directory, --list of the cases and a --bound of one run."""
    ap = argparse.ArgumentParser(description=doc,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--case", choices=sorted(cases))
    ap.add_argument("--com")
    ap.add_argument("--sim")
    ap.add_argument("--work", help="a directory of the case's own")
    ap.add_argument("--list", action="store_true", help="print the cases and end")
    ap.add_argument("--bound", type=float, help="wall-time bound of one run, seconds")
    return ap


def need(ap, a, names):
    """Stops with a usage error unless every option of `names` is given."""
    for name in names:
        if getattr(a, name) is None:
            ap.error(f"--{name} is needed to run a case")


def fresh(work):
    """The case's work directory, emptied."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


# ---------------------------------------------------------------- keys and mouse
KEY_AFTER_S = 0.2  # as velmorak-sim --key strikes it
KEY_AFTER_EXIT = "x"  # INT 16h gives 2D78h for it
KEY_AFTER_EXIT_AX = 0x2D78


def strike(key, name, after=KEY_AFTER_S):
    """Types `name` through the driver's `key` once `after` seconds have
    passed, as velmorak-sim --key strikes a key after the wait begins."""
    time.sleep(after)
    key(name)


class MouseStream:
    """Moves the mouse one count right every PERIOD_S while it is on: `move`
    sends one motion to the emulator, which makes a packet of it. The time of
    each motion sent is kept, so that a case can say how often the mouse
    moved while the prompt waited; a motion that cannot be sent ends the
    stream and is kept as `error`."""
    PERIOD_S = 0.01

    def __init__(self, move):
        self.move = move
        self.on = threading.Event()
        self.stop = threading.Event()
        self.times = []
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        due = None
        while not self.stop.is_set():
            if not self.on.wait(0.05):
                due = None
                continue
            now = time.monotonic()
            if due is None or now - due > self.PERIOD_S:
                due = now  # late by a period or more: no burst to catch up
            try:
                self.move()
            except (OSError, ValueError, RuntimeError) as e:
                self.error = f"{type(e).__name__}: {e}"
                return
            self.times.append(time.monotonic())
            due += self.PERIOD_S
            time.sleep(max(0.0, due - time.monotonic()))

    def set(self, on):
        if on:
            self.on.set()
        else:
            self.on.clear()

    def moves_between(self, start, end):
        return sum(1 for t in self.times if start <= t < end)

    def close(self):
        self.stop.set()
        self.on.clear()
        self.thread.join(1.0)


# ---------------------------------------------------------------- the simulator
# The mouse a driver's mouse ID names, as the simulator has it when that
# mouse was found reporting.
REPORTING_MOUSE = {0x00: "mouse-stream", 0x03: "mouse-wheel"}
# Keys in the BIOS's buffer at the start as --typeahead names them (ASCII
# code; any other key is given by its scan code, 0xHH).
TYPEAHEAD_NAMES = {ord("y"): "y", ord("Y"): "Y", ord("n"): "n", 0x0D: "enter", 0x1B: "esc",
                   0x20: "space"}


def sim_machine(start, given=()):
    """velmorak-sim's options for the machine a PC showed before the
    program ran. `start` holds what the PC reported (a word it could not
    report is missing, or None):
      pic        (master, slave): the interrupt masks
      cb         the 8042's command byte (whether the mouse interface is on)
      ports      {"62": "FF", "66": "FF"}: what the EC's port pair read
      bios_wait  {"CF": ...}: the BIOS's 1 ms wait; a carry set refuses it
      mouse_id   the ID of a mouse a driver left reporting
      typed      the key (AX) waiting in the BIOS's buffer
    `given`: the driver's own options, for what its PC shows but cannot
    report. A word that says something the simulator cannot be told
    raises ValueError."""
    out = ["--pic-master", f"{start['pic'][0]:02X}", "--pic-slave", f"{start['pic'][1]:02X}"]
    if start.get("cb") is not None:
        out += ["--kbc-cb", f"{start['cb']:02X}"]
    ports = start.get("ports")
    if ports is not None:
        if ports != {"62": "FF", "66": "FF"}:
            raise ValueError(f"an EC answers at 62h/66h ({ports}); the cases have none")
        out += ["--fault", "ec-absent"]
    wait = start.get("bios_wait")
    if wait is not None and wait["CF"][-1] == "1":
        out += ["--fault", "bios-wait-refused"]
    mouse = start.get("mouse_id")
    if mouse is not None:
        if mouse not in REPORTING_MOUSE:
            raise ValueError(f"a mouse of ID {mouse:02X}h, which the simulator has no model of")
        out += ["--fault", REPORTING_MOUSE[mouse]]
    typed = start.get("typed")
    if typed is not None:
        out += ["--typeahead", TYPEAHEAD_NAMES.get(typed & 0xFF, f"0x{typed >> 8:02X}")]
    return out + list(given)


def run_sim(sim, com, machine, key, args, files, work):
    """velmorak-sim --dos on the machine's options (sim_machine), the key
    struck at every wait (None: none) and the program's arguments, in the
    folder `files`. Gives (exit status, report, the command line, the lines
    it wrote on stderr)."""
    report = os.path.join(work, "sim-report.json")
    cmd = [sim, "--dos", com, "--no-live", "--report", report] + machine
    if key is not None:
        cmd += ["--key", key]
    cmd += ["--"] + args
    p = subprocess.run(cmd, cwd=files, capture_output=True, text=True, timeout=120)
    with open(report) as f:
        r = json.load(f)
    return p.returncode, r, " ".join(cmd), p.stderr.strip().splitlines()


# ---------------------------------------------------------------- the screen
# The glyphs velmorak-sim's report gives for the control characters.
LOW_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def glyphs(row_bytes):
    out = []
    for ch in row_bytes[0::2]:
        if ch < 0x20:
            out.append(LOW_GLYPHS[ch])
        elif ch == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([ch]).decode("cp437"))
    return "".join(out)


def text_rows(rows):
    """The 25 rows of the text page (character, attribute, ...) from a list,
    or from a dict of row number to bytes where a row may be missing."""
    if isinstance(rows, dict):
        return [rows.get(r, b"") for r in range(25)]
    return list(rows)


def show_screens(rows, sim, who):
    """Prints the PC's screen, and under each row that differs the
    simulator's."""
    print(f"  screen on {who}, and velmorak-sim's where a row differs:")
    for r, row in enumerate(text_rows(rows)):
        text = glyphs(row)
        print(f"    {r + 1:2} |{text}|")
        if text != sim["screen"]["text"][r]:
            print(f"   sim |{sim['screen']['text'][r]}|")


# ---------------------------------------------------------------- checks
def compare(st, sim_status, sim, who):
    """(id, name, holds, detail) of what the PC (`who`) showed after the run
    against velmorak-sim's report: the exit status, the screen's text and
    colours, the cursor and the interrupt masks. `st`: "exit", "rows" (see
    text_rows), "cursor" (row, column, start line, end line, as INT 10h
    function 03h gives them), "found" and "after", each with "pic"."""
    out = [("exit", "exit status as velmorak-sim --dos", st["exit"] == sim_status,
            f"{who} {st['exit']}, sim {sim_status}")]
    rows = text_rows(st.get("rows", {}))
    diff = [r + 1 for r in range(25) if glyphs(rows[r]) != sim["screen"]["text"][r]]
    out.append(("screen", "screen text as velmorak-sim --dos", not diff,
                "rows differing: " + ", ".join(map(str, diff)) if diff else "25 rows equal"))
    fg = ["".join("0123456789ABCDEF"[a & 15] for a in rows[r][1::2]) for r in range(25)]
    bg = ["".join("0123456789ABCDEF"[a >> 4] for a in rows[r][1::2]) for r in range(25)]
    cdiff = [r + 1 for r in range(25)
             if fg[r] != sim["screen"]["fg"][r] or bg[r] != sim["screen"]["bg"][r]]
    out.append(("colours", "screen colours as velmorak-sim --dos", not cdiff,
                "rows differing: " + ", ".join(map(str, cdiff)) if cdiff else "25 rows equal"))
    row, col, start, end = st["cursor"]
    c = sim["cursor"]
    pc_cursor = (col + 1, row + 1, not (start & 0x20), start, end)
    sim_cursor = (c["col"], c["row"], c["visible"], c["start_line"], c["end_line"])
    out.append(("cursor", "cursor and its shape as velmorak-sim --dos", pc_cursor == sim_cursor,
                f"{who} {pc_cursor}, sim {sim_cursor} (col, row, visible, start, end)"))
    after, found = st["after"]["pic"], st["found"]["pic"]
    sim_masks = (sim["pic"]["master_mask"], sim["pic"]["slave_mask"])
    out.append(("masks", "PIC masks as velmorak-sim --dos", after == sim_masks,
                f"{who} {after[0]:02X} {after[1]:02X}, sim {sim_masks[0]:02X} {sim_masks[1]:02X}"
                f" (found {found[0]:02X} {found[1]:02X})"))
    return out


# ---------------------------------------------------------------- the verdict
class AtTimes(str):
    """A known fault that shows on some runs only, as the emulator's timing
    has it (where the program's drain meets a packet, when the mouse's
    answer comes). Its check may hold; when it fails, it fails as the fault
    says."""


def tally(results, known, label, what, table):
    """Prints each check of `results` (check, name, holds, detail) and
    returns how many failed. A check that `known` names (as `what`: "known
    fault") must fail, and is printed under `label`; one that holds fails,
    as does a name in `known` that no check has, so that `table` (the file
    of the KNOWN table) is brought up to date. An AtTimes fault may hold."""
    bad = 0
    for check, name, holds, detail in results:
        fault = known.pop(check, None)
        if fault and not holds:
            print(f"  {label} [{fault}] {name}: {detail}")
        elif isinstance(fault, AtTimes):
            print(f"  ok   {name}: {detail} ({what} at times [{fault}] did not show on this run)")
        elif fault:
            print(f"  FAIL {name} holds, but the case lists it as {what} [{fault}]:"
                  f" {detail}; take it out of KNOWN in {table}")
            bad += 1
        elif holds:
            print(f"  ok   {name}: {detail}")
        else:
            print(f"  FAIL {name}: {detail}")
            bad += 1
    for name in known:
        print(f"  FAIL the {what.split(' ', 1)[1]} names no check of this case: {name!r}")
        bad += 1
    return bad
