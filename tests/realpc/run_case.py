#!/usr/bin/env python3
"""Runs VELMORAK.COM on a PC with a BIOS nobody here wrote (QEMU with
SeaBIOS, or Bochs with its own BIOS), from the test disk of make_image.py,
and holds what the machine shows after the run against velmorak-sim --dos
on the same case.

The EC is absent on both: nothing answers at 62h/66h on QEMU's or Bochs's
PC, and the simulator runs with --fault ec-absent.

One case per run:
  run_case.py --emulator qemu --case prompt-n --com VELMORAK.COM \\
      --sim velmorak-sim --boot boot.bin --standin standin.bin --work DIR

The driver types the keys (one typed ahead before the program starts where
the case has one, the case's answer when the stand-in says the program waits
for one, and "x" after the exit), moves the mouse one count every 10 ms while
the stand-in acts as a mouse driver (through QMP on QEMU, through the RFB
display on Bochs, on 127.0.0.1 only), and kills the emulator when the
stand-in is done or the case's wall-time bound runs out (a failure).
Exit status 0 when every check holds (or fails exactly as a known fault
of the case says), 1 otherwise; each check is printed."""

import json
import os
import pty
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import tty

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "pcdriver")]
import make_image  # noqa: E402
import pcdriver  # noqa: E402
from pcdriver import AtTimes, KEY_AFTER_EXIT, KEY_AFTER_EXIT_AX, rom  # noqa: E402

# ---------------------------------------------------------------- the files
FILES = {
    "CLEAN.ROM": rom(),
    "BIG.ROM": rom() + b"\x5a",  # one byte over 64 KB
    "NOVER.ROM": rom(version=False),
}

# ---------------------------------------------------------------- the cases
# The words of pcdriver's case table (tail, files by their DOS names, key,
# key_after, bound), and: typeahead: a key typed before the program
# starts, left in the BIOS's buffer for it; expect_exit: the exit status
# the case must end with, whatever the simulator says; flags: the
# stand-in's (mouse driver, wheel mouse, IRQ8 or IRQ0 masked); com:
# another program of the project (found in the --programs directories)
# instead of VELMORAK.COM; stand_in_fails: the line the stand-in must
# report the program's call with, and stop. The simulator gets the
# machine the stand-in reports before the run (start_state).
CASES = {
    "usage": dict(tail=""),
    "missing-file": dict(tail=" MISSING.ROM"),
    "device-name": dict(tail=" CON.ROM"),
    "size-refusal": dict(tail=" BIG.ROM", files=["BIG.ROM"]),
    "no-version": dict(tail=" NOVER.ROM", files=["NOVER.ROM"]),
    "prompt-n": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n"),
    "prompt-y": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="y"),
    "mouse-prompt-n": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n", flags=["mouse"]),
    "mouse-prompt-y": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="y", flags=["mouse"]),
    "wheel-prompt-n": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n",
                           flags=["mouse", "wheel"]),
    "wheel-prompt-y": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="y",
                           flags=["mouse", "wheel"]),
    # The prompt waits 2 s while the mouse sends a packet every 10 ms.
    "mouse-moving-prompt-n": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n", key_after=2.0,
                                  flags=["mouse"]),
    # A "y" typed before the start answers nothing: the prompt for another
    # project's image waits for a key struck after it is drawn.
    "typeahead-prompt-n": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], typeahead="y", key="n",
                               expect_exit=2),
    # bound: its own, in seconds (this run takes about 10 s where it ends at all).
    "irq8-masked": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n", flags=["mask-irq8"],
                        bound=45),
    # IRQ0 masked too: the BIOS tick count stands still (given back after
    # the exit's report, for the key test).
    "irq0-irq8-masked": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], key="n",
                             flags=["mask-irq0", "mask-irq8"], bound=45),
    # The DOS backend alone (files, a 64 KB block, a 1 ms wait, the cursor).
    "probe": dict(tail=" CLEAN.ROM", files=["CLEAN.ROM"], com="DOSPROBE.COM"),
    # VELREAD: its usage screen for a switch, and a compare with no EC there:
    # refused, nothing compared, the machine as found (command byte 61h).
    "velread-usage": dict(tail=" /?", com="VELREAD.COM"),
    "velread-compare": dict(tail=" /C CLEAN.ROM", files=["CLEAN.ROM"], com="VELREAD.COM"),
    # The stand-in itself: a DOS call it does not serve (09h, print) stops it.
    "unserved-call": dict(tail=" d", com="SERVICES.COM", stand_in_fails="VMK CALL AX=09"),
}

EMULATOR_CASES = {
    "qemu": sorted(CASES),
    "bochs": sorted(CASES),
}

# Known faults of the flasher that these PCs show today: (emulator, case)
# -> {check id: the fault}. Such a check must fail, and fail alone; one
# that holds fails the case too, so the table is brought up to date when
# the fault is mended (but for an AtTimes fault, which may hold). "boot":
# the program never ends within the bound.
KNOWN = {}

# Wall-time bounds of one boot, in seconds: four to five times the slowest
# case measured with every case running at once (about 20 s on QEMU, 17 s
# on Bochs), so that a loaded CI machine still passes and a program that
# hangs ends its case as a failure within two minutes.
BOUNDS = {"qemu": 90, "bochs": 120}

# ---------------------------------------------------------------- serial
class Serial:
    """The stand-in's lines from the emulator's serial output file."""

    def __init__(self, path):
        self.path = path
        self.pos = 0
        self.partial = b""

    def lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                data = f.read()
        except FileNotFoundError:
            return []
        self.pos += len(data)
        data = self.partial + data
        *done, self.partial = data.split(b"\n")
        return [d.rstrip(b"\r").decode("latin-1") for d in done]


# ---------------------------------------------------------------- QEMU
class Qmp:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise RuntimeError("QEMU's QMP socket never opened")
                time.sleep(0.05)
        self.file = self.sock.makefile("rwb")
        self.lock = threading.Lock()
        self.file.readline()  # greeting
        self.call("qmp_capabilities")

    def call(self, command, **arguments):
        with self.lock:
            msg = {"execute": command}
            if arguments:
                msg["arguments"] = arguments
            self.file.write(json.dumps(msg).encode() + b"\n")
            self.file.flush()
            while True:
                reply = json.loads(self.file.readline())
                if "return" in reply:
                    return reply["return"]
                if "error" in reply:
                    raise RuntimeError(f"QMP {command}: {reply['error']}")

    def key(self, name):
        self.call("send-key", keys=[{"type": "qcode", "data": name}])


class Qemu:
    name = "qemu"

    def __init__(self, image, work, deadline):
        self.serial_path = os.path.join(work, "serial.txt")
        qmp_path = os.path.join(work, "qmp.sock")
        self.log = open(os.path.join(work, "qemu.log"), "wb")
        self.proc = subprocess.Popen(
            ["qemu-system-i386", "-accel", "tcg", "-machine", "pc", "-m", "16", "-nodefaults",
             "-vga", "std", "-display", "none", "-no-reboot", "-boot", "c",
             "-drive", f"file={image},format=raw,if=ide,index=0",
             "-chardev", f"file,id=serial0,path={self.serial_path}", "-serial", "chardev:serial0",
             "-qmp", f"unix:{qmp_path},server=on,wait=off"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.qmp = Qmp(qmp_path, deadline)
        self.mouse = pcdriver.MouseStream(lambda: self.qmp.call(
            "input-send-event", events=[{"type": "rel", "data": {"axis": "x", "value": 1}}]))

    def key(self, name):
        self.qmp.key(name)

    def booted(self):
        pass

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        self.mouse.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.log.close()


# ---------------------------------------------------------------- Bochs
class Rfb:
    """A client of Bochs's RFB display on 127.0.0.1: the handshake of RFB
    3.3 with no security, then key and pointer events; whatever the server
    sends is read and dropped by a thread of its own, so that it never
    blocks on a full socket."""
    KEY_EVENT, POINTER_EVENT = 4, 5
    Y = 200  # below Bochs's headerbar (32 lines), where motion reaches the mouse

    def __init__(self, port, deadline):
        self.sock = socket.create_connection(("127.0.0.1", port),
                                             timeout=max(1.0, deadline - time.monotonic()))
        version = self._exact(12)
        if not version.startswith(b"RFB 003."):
            raise RuntimeError(f"Bochs's RFB display said {version!r}")
        self.sock.sendall(b"RFB 003.003\n")
        if struct.unpack(">I", self._exact(4))[0] != 1:
            raise RuntimeError("Bochs's RFB display asks for a security type other than none")
        self.sock.sendall(b"\x01")  # share the desktop
        init = self._exact(24)
        self._exact(struct.unpack(">I", init[20:24])[0])  # the desktop's name
        self.sock.settimeout(None)
        self.lock = threading.Lock()
        self.x = 100
        threading.Thread(target=self._drop, daemon=True).start()
        # Bochs takes the first pointer event as the start of every motion.
        self.pointer(self.x)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise RuntimeError("Bochs's RFB display closed the connection")
            data += part
        return data

    def _drop(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

    def _send(self, data):
        with self.lock:
            self.sock.sendall(data)

    def key(self, keysym):
        for down in (1, 0):
            self._send(struct.pack(">BBHI", self.KEY_EVENT, down, 0, keysym))

    def pointer(self, x):
        self._send(struct.pack(">BBHH", self.POINTER_EVENT, 0, x, self.Y))

    # One count right: Bochs takes the difference of two positions, and the
    # position has room for 65,435 of them (11 minutes at one each 10 ms).
    def move_right(self):
        self.x += 1
        self.pointer(self.x)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Bochs:
    """Bochs with its own BIOS, headless. Debian's bochs has its debugger
    built in: it stops at the debugger's prompt on its own terminal (given
    "c" to run). Without a mouse the display is `term`, which draws the
    guest's screen on a pseudo-terminal of its own, whose name it prints;
    keys typed there reach the guest's keyboard. With one (mouse: "ps2", or
    "imps2" for a wheel mouse) the display is `rfb`, which waits for a client
    on the first free port from 5900 on, named in the log: keys and mouse
    motion come as RFB events. Bochs turns the mouse off as its debugger
    stops; F12 (the mouse toggle of the bochsrc) turns it on again once the
    machine runs."""
    name = "bochs"
    F12 = 0xFFC9  # its X keysym

    def __init__(self, image, work, deadline, mouse=None):
        self.serial_path = os.path.join(work, "serial.txt")
        self.log_path = os.path.join(work, "bochs.log")
        rc = os.path.join(work, "bochsrc")
        with open(image, "rb") as f:
            cylinders = make_image.cylinders(f.read())
        if mouse:
            seconds = max(5, int(deadline - time.monotonic()))
            display = (f'display_library: rfb, options="timeout={seconds}"\n'
                       f"mouse: enabled=1, type={mouse}, toggle=f12")
        else:
            display = "display_library: term\nmouse: enabled=0"
        with open(rc, "w") as f:
            f.write(f"""megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=disk, path={image}, mode=flat, cylinders={cylinders}, heads=16, spt=63
boot: disk
clock: sync=realtime
com1: enabled=1, mode=file, dev={self.serial_path}
{display}
speaker: enabled=0
log: {self.log_path}
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
""")
        self.console, slave = pty.openpty()
        self.transcript = open(os.path.join(work, "bochs-terminal.txt"), "wb")
        self.proc = subprocess.Popen(["bochs", "-q", "-f", rc], stdin=slave, stdout=slave,
                                     stderr=slave, env=dict(os.environ, TERM="vt100"), cwd=work,
                                     start_new_session=True)
        os.close(slave)
        self.screen = None
        self.rfb = None
        if mouse:
            self.rfb = Rfb(self._rfb_port(deadline), deadline)
            self.mouse = pcdriver.MouseStream(self.rfb.move_right)
        else:
            screen = self._screen_name(deadline)
            self.screen = os.open(screen, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.screen)  # nothing the display draws comes back as a key
            self.mouse = None
        os.write(self.console, b"c\n")
        self.reader = threading.Thread(target=self._keep, daemon=True)
        self.reader.start()

    def _read_console(self, seen):
        r, _, _ = select.select([self.console], [], [], 0.1)
        if r:
            data = os.read(self.console, 65536)
            self.transcript.write(data)
            seen += data
        return seen

    def _screen_name(self, deadline):
        seen = b""
        while b'connected to screen "' not in seen or not seen.split(
                b'connected to screen "', 1)[1].count(b'"'):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("Bochs never named its screen; its terminal said: " +
                                   seen.decode("latin-1")[-400:])
            seen = self._read_console(seen)
        return seen.split(b'connected to screen "', 1)[1].split(b'"')[0].decode()

    def _rfb_port(self, deadline):
        seen = b""
        while True:
            try:
                with open(self.log_path, "rb") as f:
                    found = re.search(rb"listening for connections on port (\d+)", f.read())
                if found:
                    return int(found.group(1))
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("Bochs's RFB display never listened; its terminal said: " +
                                   seen.decode("latin-1")[-400:])
            seen = self._read_console(seen)

    # Both terminals are read as they fill, or Bochs would block on a full
    # one; what they show is kept for a failed case.
    def _keep(self):
        fds = [self.console] + ([self.screen] if self.screen is not None else [])
        while True:
            try:
                r, _, _ = select.select(fds, [], [], 0.5)
                for fd in r:
                    data = os.read(fd, 65536)
                    self.transcript.write(data)
                    self.transcript.flush()
            except (OSError, ValueError):
                return

    def key(self, name):
        if self.rfb:
            self.rfb.key(ord(name))
        else:
            os.write(self.screen, name.encode())

    # The machine runs: the mouse can be turned on.
    def booted(self):
        if self.rfb:
            self.rfb.key(self.F12)

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        if self.mouse:
            self.mouse.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.rfb:
            self.rfb.close()
        for fd in (self.console, self.screen):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass
        self.transcript.close()


# ---------------------------------------------------------------- one boot
def boot(pc, case, bound_s, started):
    """Drives the run through the stand-in's lines; returns the parsed
    state (a dict) and the list of lines."""
    serial = Serial(pc.serial_path)
    state = {"lines": []}
    mouse = pc.mouse if "mouse" in case.get("flags", []) else None
    while True:
        if time.monotonic() - started > bound_s:
            state["timeout"] = True
            return state
        new = serial.lines()
        if not new:
            if not pc.alive():
                state["died"] = True
                return state
            time.sleep(0.02)
            continue
        for line in new:
            state["lines"].append(line)
            words = line.split()
            if len(words) < 2 or words[0] != "VMK":
                continue
            what, rest = words[1], words[2:]
            if what == "BOOT":
                pc.booted()
            elif what == "FOUND":
                state["found"] = parse_masks(rest)
            elif what == "PORTS":
                state["ports"] = dict(w.split("=") for w in rest)
            elif what == "WAIT":
                state["bios_wait"] = dict(w.split("=") for w in rest)
            elif what == "MOUSEID":
                state["mouse_id"] = int(rest[0], 16)
            elif what == "TYPE?":
                pcdriver.strike(pc.key, case["typeahead"])
            elif what == "TYPED":
                state["typed"] = None if rest[0] == "NONE" else int(rest[0], 16)
            elif what == "RUN":
                state["run_at"] = time.monotonic()
                if mouse:
                    mouse.set(True)
            elif what == "KEYWAIT":
                state["key_waits"] = state.get("key_waits", 0) + 1
                waited = time.monotonic()
                time.sleep(case.get("key_after", pcdriver.KEY_AFTER_S))
                if mouse and "prompt_moves" not in state:
                    state["prompt_moves"] = (mouse.moves_between(waited, time.monotonic()),
                                             time.monotonic() - waited)
                if "key" in case:
                    pc.key(case["key"])
            elif what == "EXIT":
                state["exit_at"] = time.monotonic()
                state["exit"] = int(rest[0], 16)
                if mouse:
                    mouse.set(False)
            elif what == "AFTER":
                state["after"] = parse_masks(rest)
            elif what == "KEY?":
                pcdriver.strike(pc.key, KEY_AFTER_EXIT)
            elif what == "KEY":
                state["key"] = None if rest[0] == "NONE" else int(rest[0], 16)
            elif what == "MOUSE?":
                mouse.set(True)
                time.sleep(1.0)
                mouse.set(False)
            elif what == "MOUSE":
                state["mouse_bytes"] = (int(rest[0], 16), int(rest[1], 16))
            elif what == "STREAM":
                state["stream"] = bytes(int(w, 16) for w in rest[1:])
            elif what == "INT24":
                state["int24"] = rest[0]
            elif what == "INT23":
                state["int23"] = rest[0]
            elif what == "LEFT":
                state["left"] = rest
            elif what == "CB":
                state["cb"] = None if rest[0] == "NONE" else int(rest[0], 16)
            elif what == "CURSOR":
                state["cursor"] = [int(w, 16) for w in rest]
            elif what == "ROW":
                state.setdefault("rows", {})[int(rest[0], 16)] = bytes.fromhex(rest[1])
            elif what == "FAIL":
                state["fail"] = " ".join(rest)
            elif what == "END":
                if mouse and mouse.error:
                    state["mouse_error"] = mouse.error
                return state


def parse_masks(words):
    """["PIC=B8", "8E", "KBC=1C", "CB=61"] -> {"pic": (B8, 8E), "kbc": 1C, "cb": 61}"""
    out = {"pic": (int(words[0].split("=")[1], 16), int(words[1], 16))}
    for w in words[2:]:
        k, v = w.split("=")
        out[k.lower()] = int(v, 16)
    return out


# ---------------------------------------------------------------- the simulator
def start_state(st):
    """What the stand-in reported of the machine before the program ran, in
    the words of pcdriver.sim_machine: the masks and the command byte the
    program finds, what the EC's ports read, the BIOS's 1 ms wait, the
    mouse a driver left reporting and the key typed ahead."""
    found = st["found"]
    return {"pic": found["pic"], "cb": found.get("cb"), "ports": st.get("ports"),
            "bios_wait": st.get("bios_wait"), "mouse_id": st.get("mouse_id"),
            "typed": st.get("typed")}


def run_sim(sim, com, case, st, work):
    files = os.path.join(work, "sim-files")
    pcdriver.lay_out(files, {name: FILES[name] for name in case.get("files", [])})
    return pcdriver.run_sim(sim, com, pcdriver.sim_machine(start_state(st)), case.get("key"),
                            case["tail"].split(), files, work)


# ---------------------------------------------------------------- checks
def packet_start(stream, length):
    """How many of a mouse driver's first bytes it drops to find a packet
    start: the first offset from which each packet's first byte looks like
    one (PACKET_START), over at least two whole packets, or one packet and
    no part of a second (so that a byte of a packet's middle is not taken
    for a start). None when no offset gives that."""
    for drop in range(len(stream)):
        rest = stream[drop:]
        whole = len(rest) // length
        if whole == 0:
            break
        if whole == 1 and len(rest) > length:
            continue
        if all(looks_like_start(b) for b in rest[::length][:whole]):
            return drop
    return None


# A standard PS/2 packet's first byte has bit 3 set; its overflow bits (6,
# 7) stay clear on both PCs, which clamp a long motion instead.
def looks_like_start(b):
    return b & 0xC8 == 0x08


def stream_check(st):
    """(holds, detail) of the stream the mouse driver got after the exit."""
    stream = st.get("stream", b"")
    length = 4 if st.get("mouse_id") == 0x03 else 3
    shown = " ".join(f"{b:02X}" for b in stream[:12]) + (" ..." if len(stream) > 12 else "")
    drop = packet_start(stream, length)
    if drop == 0:
        return True, f"the first of {len(stream)} bytes begins a {length}-byte packet: {shown}"
    if drop is None:
        return False, (f"no {length}-byte packet start in the driver's first {len(stream)} "
                       f"bytes: {shown or 'none'}")
    return False, (f"the driver drops {drop} of its first {len(stream)} bytes to find a "
                   f"{length}-byte packet start: {shown}")


# Whether the first mouse byte after the run begins a packet, where
# velmorak-sim's report says it (None where it does not).
def sim_stream_whole(sim):
    return sim.get("mouse", {}).get(SIM_STREAM_KEY)


SIM_STREAM_KEY = "first_byte_begins_packet"


def checks(case, st, sim_status, sim):
    """(id, name, holds, detail) for everything that must hold on the case."""
    out = pcdriver.compare(st, sim_status, sim, "PC")
    found, after = st["found"], st.get("after")
    if "expect_exit" in case:
        out.append(("expected", "exit status as the case expects",
                    st["exit"] == case["expect_exit"],
                    f"PC {st['exit']}, expected {case['expect_exit']}"))
    if "typeahead" in case:
        typed = st.get("typed")
        out.append(("typed", "the key typed ahead waited in the BIOS's buffer at the start",
                    typed is not None and (typed & 0xFF) == ord(case["typeahead"]),
                    f"INT 16h held {'nothing' if typed is None else format(typed, '04X')}"))
    out.append(("key", "a key typed after the exit reaches INT 16h",
                st.get("key") == KEY_AFTER_EXIT_AX,
                f"INT 16h gave {st.get('key') if st.get('key') is None else hex(st['key'])}"))
    out.append(("cb", "the 8042's command byte as the program found it",
                st.get("cb") == found["cb"],
                f"found {found['cb']:02X}, left "
                f"{'none' if st.get('cb') is None else format(st['cb'], '02X')}"))
    out.append(("int24", "the critical-error vector is DOS's own again", st.get("int24") == "OWN",
                f"INT 24h after the exit: {st.get('int24')}"))
    out.append(("int23", "the Ctrl-Break vector is DOS's own again", st.get("int23") == "OWN",
                f"INT 23h after the exit: {st.get('int23')}"))
    out.append(("left", "nothing left in the controller's output buffer", st.get("left") == [],
                "left (status:byte): " + (" ".join(st.get("left") or []) or "nothing")))
    if "mouse" in case.get("flags", []):
        out.append(("irq12", "the mouse driver's IRQ12 as the program found it",
                    (after["pic"][1] & 0x10) == (found["pic"][1] & 0x10),
                    f"slave mask found {found['pic'][1]:02X}, left {after['pic'][1]:02X}"))
        before, later = st.get("mouse_bytes", (0, 0))
        # A mouse found reporting reports again after the run, the flash
        # run's F5h undone at the end (F4h).
        out.append(("mouse", "the mouse driver's IRQ12 takes the mouse's bytes after the exit",
                    later > before,
                    f"driver's count {before} -> {later} while the mouse moved"))
        whole, detail = stream_check(st)
        out.append(("packets", "the driver's first mouse byte after the exit begins a packet",
                    whole, detail))
        said = sim_stream_whole(sim)
        if said is not None:
            out.append(("packets-sim", "the driver's stream whole or torn as velmorak-sim's",
                        whole == said,
                        f"PC {'whole' if whole else 'torn'}, sim {'whole' if said else 'torn'}"))
        if "key" in case:
            moves, seconds = st.get("prompt_moves", (0, 0.0))
            every = seconds / moves * 1000 if moves else None
            out.append(("pace", "the mouse moved every 10 ms while the prompt waited",
                        every is not None and every <= MOUSE_PACE_MS and not st.get("mouse_error"),
                        f"{moves} moves in {seconds:.2f} s"
                        + (f", one each {every:.1f} ms" if every else "")
                        + (f"; the stream ended: {st['mouse_error']}" if st.get("mouse_error")
                           else "")))
    return out


# The stream's pace the case holds to: 10 ms a move, and room for a loaded
# machine.
MOUSE_PACE_MS = 15


def main():
    ap = pcdriver.arguments(__doc__, CASES)
    ap.add_argument("--emulator", choices=["qemu", "bochs"], required=True)
    ap.add_argument("--boot")
    ap.add_argument("--standin")
    ap.add_argument("--programs", action="append", default=[],
                    help="a directory of the project's other .COM programs (repeatable)")
    a = ap.parse_args()
    if a.list:
        print(";".join(EMULATOR_CASES[a.emulator]))
        return 0
    pcdriver.need(ap, a, ("case", "com", "sim", "boot", "standin", "work"))
    if a.case not in EMULATOR_CASES[a.emulator]:
        ap.error(f"{a.emulator} runs no case {a.case}")
    case = CASES[a.case]
    known = dict(KNOWN.get((a.emulator, a.case), {}))

    pcdriver.fresh(a.work)
    with open(a.boot, "rb") as f:
        boot_sector = f.read()
    with open(a.standin, "rb") as f:
        standin = f.read()
    com_path = a.com
    if "com" in case:
        found = [os.path.join(d, case["com"]) for d in a.programs
                 if os.path.exists(os.path.join(d, case["com"]))]
        if not found:
            ap.error(f"{case['com']} is in none of the --programs directories")
        com_path = found[0]
    with open(com_path, "rb") as f:
        com = f.read()
    image = os.path.join(a.work, "disk.img")
    with open(image, "wb") as f:
        f.write(make_image.build(boot_sector, standin, com, case["tail"],
                                 [(n, FILES[n]) for n in case.get("files", [])],
                                 case.get("flags", []) + (["typeahead"] if "typeahead" in case
                                                          else [])))

    bound = a.bound or case.get("bound") or BOUNDS[a.emulator]
    started = time.monotonic()
    flags = case.get("flags", [])
    if a.emulator == "qemu":
        pc = Qemu(image, a.work, started + bound)
    else:
        pc = Bochs(image, a.work, started + bound,
                   mouse=("imps2" if "wheel" in flags else "ps2") if "mouse" in flags else None)
    try:
        st = boot(pc, case, bound, started)
    finally:
        pc.close()
    wall = time.monotonic() - started
    run_s = st["exit_at"] - st["run_at"] if "exit_at" in st and "run_at" in st else None
    print(f"{a.emulator} {a.case}: boot to end {wall:.1f} s wall"
          + (f", program {run_s:.1f} s" if run_s is not None else ""))
    if "ports" in st:
        ports = st["ports"]
        print(f"  ports before the run: 62h reads {ports['62']}, 66h reads {ports['66']}")
    if "bios_wait" in st:
        w = st["bios_wait"]
        print(f"  INT 15h/86h, 100 waits of 1 ms: carry {w['CF'][-1]}, AH {w['AH']}, "
              f"{int(w['TICKS'], 16)} BIOS ticks (54.9 ms each) meanwhile")
    if "found" in st:
        f = st["found"]
        print(f"  found: PIC {f['pic'][0]:02X} {f['pic'][1]:02X}, 8042 status {f['kbc']:02X}, "
              f"command byte {f['cb']:02X}" + (f", mouse ID {st['mouse_id']:02X}"
                                               if "mouse_id" in st else ""))

    if "stand_in_fails" in case:
        said = [line for line in st["lines"] if line.startswith(case["stand_in_fails"])]
        if said and st.get("fail"):
            print(f"  ok   the stand-in stops the program: {said[0]!r}, {st['fail']!r}")
            return 0
        print(f"  FAIL the stand-in did not report {case['stand_in_fails']!r} and stop: "
              f"{st['lines'][-3:]}")
        return 1

    failed = []
    if st.get("fail"):
        failed.append(f"the stand-in failed: {st['fail']}")
    elif st.get("timeout") or st.get("died") or "exit" not in st or "cursor" not in st:
        why = ("the wall-time bound of %.0f s ran out" % bound if st.get("timeout")
               else "the emulator ended early")
        where = ("the program never ended" if "exit" not in st
                 else "the stand-in's report is incomplete")
        last = st["lines"][-1] if st["lines"] else "nothing on the serial port"
        msg = f"{why}: {where} (last serial line: {last!r})"
        if "boot" in known:
            print(f"  KNOWN FAILURE [{known['boot']}]: {msg}")
            return 0
        failed.append(msg)
    if failed:
        for m in failed:
            print("  FAIL " + m)
        return 1
    if "boot" in known:
        print(f"  FAIL the run ended, but the case lists it as the known fault [{known['boot']}]: "
              "take it out of KNOWN in tests/realpc/run_case.py")
        return 1

    sim_status, sim, sim_cmd, _ = run_sim(a.sim, com_path, case, st, a.work)
    print(f"  velmorak-sim: {sim_cmd}")
    print(f"  velmorak-sim: exit status {sim_status}, "
          f"virtual time {sim['virtual_ms'] / 1000:.1f} s")
    bad = pcdriver.tally(checks(case, st, sim_status, sim), known, "KNOWN FAILURE",
                         "the known fault", "tests/realpc/run_case.py")
    if bad:
        pcdriver.show_screens(st.get("rows", {}), sim, "the PC")
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main())
