#!/usr/bin/env python3
"""Runs VELMORAK.COM on DOSBox's own DOS (its shell, its INT 21h file,
memory and exit services), from a host folder that DOSBox mounts as C:,
and holds what the screen shows after the run, the exit status and (for
the cases with a key) the keyboard after the exit against velmorak-sim
--dos on the same files.

Nothing answers at 62h/66h on DOSBox's PC, and the simulator runs with
--fault ec-absent.

One case per run:
  run_case.py --case prompt-n --com VELMORAK.COM --sim velmorak-sim \\
      --programs DIR --work DIR

The case's batch file runs (for a case with masks, MASKS.COM first)
STATE.COM (the interrupt masks, the critical-error and the Ctrl-Break
vectors, what ports 62h and 66h read, into FOUND.BIN), the program, writes its ERRORLEVEL
to EXIT.TXT, runs STATE.COM again (AFTER.BIN) and SCRDUMP.COM, which saves
the text page and the cursor to SCREEN.BIN. A case with a key also loads
KEYHOOK.COM before the program (it creates KEYWAIT.TXT when the program
first waits for a key) and runs KEYWAIT.COM after SCRDUMP.COM (it creates
READY.TXT, then saves the key that comes within 5 s in KEY.BIN). Such a case runs DOSBox on an Xvfb
display of its own and types with xdotool; the others run DOSBox with
SDL's dummy video driver. Exit status 0 when every check holds (or fails
exactly as the case's known difference says), 1 otherwise; each check is
printed."""

import os
import random
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pcdriver"))
import pcdriver  # noqa: E402
from pcdriver import KEY_AFTER_EXIT, KEY_AFTER_EXIT_AX, rom  # noqa: E402


def over_64k(first):
    """An image one byte over 64 KB whose first byte tells it from the
    others on the screen: the check sum field is written before the size
    test refuses it."""
    img = bytearray(rom() + b"\x5a")
    img[0] = first
    return bytes(img)


FILES = {
    "clean": rom(),
    "big": rom() + b"\x5a",
    "nover": rom(version=False),
    "one": over_64k(0x01),
    "two": over_64k(0x02),
}

# ---------------------------------------------------------------- the cases
# Wall-time bounds of one DOSBox run, in seconds. DOSBox counts a
# microsecond for each port read, so the identity reads of the absent EC
# take their 16 s there too and the runs last as long as the simulator's
# virtual time: about 22 s, and 87 s for the flash run of prompt-y. Twice
# that, so that a loaded CI machine still passes and a hang ends as a
# failure.
BOUND_S = 60
FLASH_BOUND_S = 180

# The words of pcdriver's case table: tail (as typed after VELMORAK in the
# batch file), files (the mounted folder's, path with / -> one of FILES,
# given to the simulator in a folder of the same layout), key, bound; and
# masks: MASKS.COM masks IRQ0 and IRQ8 before the program; one_argument:
# the simulator gets the tail as one argument.
CASES = {
    "usage": dict(tail=""),
    "missing-file": dict(tail=" MISSING.ROM"),
    "size-refusal": dict(tail=" BIG.ROM", files={"BIG.ROM": "big"}),
    "no-version": dict(tail=" NOVER.ROM", files={"NOVER.ROM": "nover"}),
    # File names as DOS reads them: any case, \ and / between the parts, the
    # drive and its root, and a part longer than 8.3, which DOS cuts.
    "name-lower-case": dict(tail=" lx401.rom", files={"LX401.ROM": "one"}),
    "name-subfolder": dict(tail=" SUB\\LX401.ROM", files={"SUB/LX401.ROM": "one"}),
    "name-drive-root": dict(tail=" C:\\SUB\\LX401.ROM", files={"SUB/LX401.ROM": "one"}),
    "name-long": dict(tail=" LONGFILENAME.ROM",
                      files={"LONGFILE.ROM": "one", "LONGFILENAME.ROM": "two"}),
    "name-long-only": dict(tail=" LONGFILENAME.ROM", files={"LONGFILENAME.ROM": "two"}),
    "name-long-extension": dict(tail=" LX401.ROMX",
                                files={"LX401.ROM": "one", "LX401.ROMX": "two"}),
    "name-slash": dict(tail=" SUB/LX401.ROM", files={"SUB/LX401.ROM": "one"}),
    "name-drive": dict(tail=" C:SUB\\LX401.ROM", files={"SUB/LX401.ROM": "one"}),
    # DOS's shell splits the tail at the blank and the program takes "MY";
    # the simulator is given the name as one argument and must split it so.
    "name-blank": dict(tail=" MY ROM.ROM", files={"MY": "one", "MY ROM.ROM": "two"},
                       one_argument=True),
    # The prompt, and after a yes the whole flash run against the absent EC.
    "prompt-n": dict(tail=" CLEAN.ROM", files={"CLEAN.ROM": "clean"}, key="n"),
    "prompt-y": dict(tail=" CLEAN.ROM", files={"CLEAN.ROM": "clean"}, key="y",
                     bound=FLASH_BOUND_S),
    # IRQ0 and IRQ8 masked before the program (MASKS.COM): the BIOS's wait
    # never returns and its tick count stands still.
    "irq0-irq8-masked": dict(tail=" NOVER.ROM", files={"NOVER.ROM": "nover"}, masks=True),
}

# Where DOSBox's DOS and the emulated DOS of velmorak-sim --dos are known to
# differ today: case -> {check id: the difference}. Such a check must fail,
# and fail alone; one that holds fails the case too, so the table is
# brought up to date when the two agree. None today.
KNOWN = {}

# DOSBox's machine as the simulator has it beside what STATE.COM reads (the
# masks, and the EC's ports reading FFh: no EC): DOSBox 0.74's keyboard
# controller, which serves only ADh, AEh, D0h and D1h (kbc-basic). It
# answers no 20h, so the program takes the mouse interface as off and asks
# the mouse nothing; the byte after D4h goes to the keyboard, whose FAh
# (status 1Dh, bit 5 clear) is no answer from the mouse, so the flash run's
# mouse commands wait out their bounds: 85.5 s on DOSBox for prompt-y,
# 86.3 s of virtual time in velmorak-sim (27.5 s with the default
# controller, which answers 20h and has a mouse behind D4h).
MACHINE = ["--fault", "kbc-basic"]

XDOTOOL_KEYS = {"n": "n", "y": "y", "x": "x"}

# Sound, serial ports, joystick and the memory extenders off; the fastest
# core. The [autoexec] stays empty: the command line mounts C: and runs
# the batch file.
CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[autoexec]
"""


def batch(case, with_key):
    """The case's RUN.BAT: the machine as the program finds it into
    FOUND.BIN, the program, its ERRORLEVEL (the highest N that IF
    ERRORLEVEL N holds for) into EXIT.TXT, the machine as it leaves it into
    AFTER.BIN, the screen into SCREEN.BIN."""
    lines = ["@echo off"] + (["MASKS +"] if case.get("masks") else []) + ["STATE FOUND.BIN"]
    if with_key:
        lines.append("KEYHOOK")
    lines.append("VELMORAK" + case["tail"])
    # A redirection on an IF line opens its file whether the IF holds or
    # not, so each status has its own ECHO line, reached by GOTO.
    lines += [f"if errorlevel {n} goto e{n}" for n in range(255, 0, -1)]
    for n in range(256):
        lines += [f":e{n}", f"echo {n} >EXIT.TXT", "goto dump"]
    lines += [":dump", "STATE AFTER.BIN"] + (["MASKS -"] if case.get("masks") else []) + [
        "SCRDUMP"]
    if with_key:
        lines.append("KEYWAIT")
    lines.append("exit")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def lay_out(folder, case):
    pcdriver.lay_out(folder, {path: FILES[what] for path, what in case.get("files", {}).items()})


# ---------------------------------------------------------------- DOSBox
class Display:
    """An Xvfb display of the case's own. The number is picked at random
    among those no server holds (no lock file, no socket), as other test
    runs start theirs at the same time; one that another server took first
    ends its Xvfb at once, and the next number is tried."""

    def __init__(self, work):
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        picker = random.Random()
        for _ in range(20):
            number = picker.randrange(100, 1000)
            socket_path = f"/tmp/.X11-unix/X{number}"
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(socket_path):
                continue
            self.proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "800x600x24",
                                          "-nolisten", "tcp"], stdout=self.log,
                                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            # Ready once a client gets its answers (the socket comes first).
            deadline = time.monotonic() + 10
            while self.proc.poll() is None and time.monotonic() < deadline:
                if os.path.exists(socket_path) and subprocess.run(
                        ["xdotool", "getdisplaygeometry"],
                        env=dict(os.environ, DISPLAY=f":{number}"), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=10).returncode == 0:
                    self.name = f":{number}"
                    return
                time.sleep(0.05)
            self.close(keep_log=True)
        self.log.close()
        raise RuntimeError("no Xvfb display could be started (see xvfb.log)")

    def key(self, name):
        subprocess.run(["xdotool", "key", XDOTOOL_KEYS[name]], check=True,
                       env=dict(os.environ, DISPLAY=self.name), timeout=10)

    def close(self, keep_log=False):
        # SIGTERM: Xvfb removes its lock file and socket.
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.wait()
        if not keep_log:
            self.log.close()


def start_dosbox(conf, drive, work, env, log, display):
    """DOSBox on its way through the batch file. SDL's first connection to a
    fresh Xvfb fails now and then when several servers start at once
    (DOSBox then ends at once with "Couldn't open X11 display", before
    it has run anything, while other clients still reach the same display):
    such a start is tried again, up to five times. Gives the process and
    whether every start met that refusal."""
    cmd = ["dosbox", "-conf", conf, "-c", f"mount c \"{drive}\"", "-c", "c:", "-c", "RUN.BAT",
           "-exit"]
    for attempt in range(5):
        at = log.tell()
        proc = subprocess.Popen(cmd, env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        if not display:
            return proc, False
        deadline = time.monotonic() + 5
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if proc.poll() is None:
            return proc, False
        log.flush()
        with open(log.name, "rb") as f:
            f.seek(at)
            said = f.read()
        if b"Couldn't open X11 display" not in said:
            return proc, False
        log.write(f"(attempt {attempt + 1}: no X11 display yet, DOSBox started again)\n".encode())
        time.sleep(0.5 * (attempt + 1))
    return proc, True


def run_dosbox(case, drive, work, bound_s):
    """Runs the batch file; returns what the run left (a dict)."""
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(CONFIG)
    env = dict(os.environ, HOME=work, SDL_AUDIODRIVER="dummy")
    display = None
    if "key" in case:
        display = Display(work)
        env["DISPLAY"] = display.name
        env.pop("SDL_VIDEODRIVER", None)
    else:
        env["SDL_VIDEODRIVER"] = "dummy"
    st = {}
    started = time.monotonic()
    with open(os.path.join(work, "dosbox.log"), "wb") as log:
        # A display that SDL refuses five times running (it happened once in
        # a CI run, 2.9 s for all five) is given up for a new one, twice.
        proc, refused = start_dosbox(conf, drive, work, env, log, display)
        for _ in range(2):
            if not refused:
                break
            display.close()
            display = Display(work)
            env["DISPLAY"] = display.name
            log.write(f"(a new Xvfb display, {display.name})\n".encode())
            proc, refused = start_dosbox(conf, drive, work, env, log, display)
        # The keys: the case's when the program waits for one, "x" when
        # KEYWAIT.COM is ready for it (each 200 ms after, as velmorak-sim
        # --key strikes it).
        pending = []
        if display:
            pending = [("KEYWAIT.TXT", case["key"]), ("READY.TXT", KEY_AFTER_EXIT)]
        try:
            while proc.poll() is None:
                if time.monotonic() - started > bound_s:
                    st["timeout"] = True
                    break
                if pending and os.path.exists(os.path.join(drive, pending[0][0])):
                    pcdriver.strike(display.key, pending[0][1])
                    st.setdefault("typed", []).append(pending.pop(0))
                time.sleep(0.02)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            if display:
                display.close()
    st["wall_s"] = time.monotonic() - started
    st["dosbox_status"] = proc.returncode
    st["key_wait"] = os.path.exists(os.path.join(drive, "KEYWAIT.TXT"))
    try:
        with open(os.path.join(drive, "EXIT.TXT")) as f:
            st["exit"] = int(f.read().split()[0])
    except (FileNotFoundError, ValueError, IndexError):
        pass
    try:
        with open(os.path.join(drive, "SCREEN.BIN"), "rb") as f:
            screen = f.read()
        if len(screen) == 4004:
            st["rows"] = [screen[r * 160:r * 160 + 160] for r in range(25)]
            st["cursor"] = list(screen[4000:])  # row, column, start line, end line
    except FileNotFoundError:
        pass
    for what in ("found", "after"):
        try:
            with open(os.path.join(drive, what.upper() + ".BIN"), "rb") as f:
                state = f.read()
            if len(state) == 12:
                st[what] = {"pic": (state[0], state[1]),
                            "int24": (state[5] << 8 | state[4], state[3] << 8 | state[2]),
                            "int23": (state[9] << 8 | state[8], state[7] << 8 | state[6]),
                            "ports": {"62": f"{state[10]:02X}", "66": f"{state[11]:02X}"}}
        except FileNotFoundError:
            pass
    if display:
        try:
            with open(os.path.join(drive, "KEY.BIN"), "rb") as f:
                key = f.read()
            st["key"] = key[0] | key[1] << 8 if len(key) == 2 else None
        except FileNotFoundError:
            pass
    return st


# ---------------------------------------------------------------- the simulator
def run_sim(sim, com, case, found, work):
    files = os.path.join(work, "sim-files")
    lay_out(files, case)
    # DOSBox 0.74's 8042 takes no 20h (only ADh, AEh, D0h and D1h): there is
    # no command byte to read, and the simulator keeps its own.
    machine = pcdriver.sim_machine({"pic": found["pic"], "ports": found["ports"]}, given=MACHINE)
    args = [case["tail"].strip()] if case.get("one_argument") else case["tail"].split()
    return pcdriver.run_sim(sim, com, machine, case.get("key"), args, files, work)


# ---------------------------------------------------------------- checks
def checks(case, st, sim_status, sim):
    """(id, name, holds, detail) for everything that must hold on the case."""
    out = pcdriver.compare(st, sim_status, sim, "DOSBox")
    # No check of the critical-error or the Ctrl-Break vector after the exit: DOS's terminate
    # puts INT 22h-24h back from the program's PSP before STATE.COM runs, so
    # it reads DOS's own whatever the program left. A handler left installed
    # is caught where the program exits: the emulated DOS records every
    # INT 21h function 25h (for INT 23h and 24h), and the restore checker holds it after every run.
    if "key" in case:
        out.append(("keywait", "the program waited for a key", st["key_wait"],
                    "KEYWAIT.TXT " + ("made" if st["key_wait"] else "never made")))
        out.append(("key", "a key typed after the exit reaches the next program",
                    st.get("key") == KEY_AFTER_EXIT_AX,
                    "INT 16h gave " + ("nothing within 5 s" if st.get("key") is None
                                       else f"{st['key']:04X}h")))
    return out


def main():
    ap = pcdriver.arguments(__doc__, CASES)
    ap.add_argument("--programs",
                    help="the directory of STATE.COM, SCRDUMP.COM, KEYHOOK.COM, KEYWAIT.COM")
    ap.add_argument("--list-long", action="store_true",
                    help="print the cases with a bound of their own (the flash run) and end")
    a = ap.parse_args()
    if a.list:
        print(";".join(sorted(CASES)))
        return 0
    if a.list_long:
        print(";".join(sorted(c for c in CASES if "bound" in CASES[c])))
        return 0
    pcdriver.need(ap, a, ("case", "com", "sim", "programs", "work"))
    case = CASES[a.case]
    known = dict(KNOWN.get(a.case, {}))

    pcdriver.fresh(a.work)
    drive = os.path.join(a.work, "c")
    lay_out(drive, case)
    shutil.copy(a.com, os.path.join(drive, "VELMORAK.COM"))
    for program in (("STATE.COM", "SCRDUMP.COM")
                    + (("KEYHOOK.COM", "KEYWAIT.COM") if "key" in case else ())
                    + (("MASKS.COM",) if case.get("masks") else ())):
        shutil.copy(os.path.join(a.programs, program), drive)
    with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
        f.write(batch(case, "key" in case))

    bound = a.bound or case.get("bound", BOUND_S)
    st = run_dosbox(case, drive, a.work, bound)
    print(f"dosbox {a.case}: {st['wall_s']:.1f} s wall, DOSBox's status {st['dosbox_status']}")
    for what, key in st.get("typed", []):
        print(f"  typed {key!r} once {what} was there")
    files = {"found": "FOUND.BIN", "exit": "EXIT.TXT", "after": "AFTER.BIN", "rows": "SCREEN.BIN"}
    missing = [what for what in files if what not in st]
    if st.get("timeout") or missing:
        why = (f"the wall-time bound of {bound:.0f} s ran out" if st.get("timeout")
               else "DOSBox ended")
        print(f"  FAIL {why} without " + ", ".join(files[m] for m in missing or files)
              + f"; see {a.work}/dosbox.log")
        return 1
    f = st["found"]
    print(f"  found: PIC {f['pic'][0]:02X} {f['pic'][1]:02X}, "
          "INT 24h {:04X}:{:04X}, ".format(*f["int24"])
          + f"62h reads {f['ports']['62']}, 66h reads {f['ports']['66']}")
    # DOSBox 0.74's INT 15h function 86h goes on into function 87h's block
    # move: each wait of CX:DX us also copies CX words between the two
    # addresses of the descriptor table at ES:SI. With the registers the
    # program leaves there both lie outside DOSBox's memory, which DOSBox
    # logs and drops; a run that copies within memory would be corrupted by
    # DOSBox, not by the program, so the count is shown.
    with open(os.path.join(a.work, "dosbox.log"), encoding="latin-1") as log:
        illegal = sum(1 for line in log if line.startswith("Illegal "))
    if illegal:
        print(f"  DOSBox logged {illegal} accesses outside its memory (the block move its "
              "INT 15h wait also makes)")

    sim_status, sim, sim_cmd, sim_says = run_sim(a.sim, a.com, case, st["found"], a.work)
    print(f"  velmorak-sim: {sim_cmd}")
    for line in sim_says:
        print(f"  velmorak-sim: {line}")
    print(f"  DOSBox {st['wall_s']:.1f} s wall, velmorak-sim {sim['virtual_ms'] / 1000:.1f} s "
          "virtual")
    bad = pcdriver.tally(checks(case, st, sim_status, sim), known, "KNOWN DIFFERENCE",
                         "a known difference", "tests/dosbox/run_case.py")
    if bad or KNOWN.get(a.case):
        pcdriver.show_screens(st["rows"], sim, "DOSBox")
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main())
