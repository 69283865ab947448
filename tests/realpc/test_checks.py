#!/usr/bin/env python3
"""The driver's checks flag what they are there for: from one state where
the PC and the simulator agree and everything holds, each row changes one
thing and exactly its check must fail (a check a slip could blind would let
a fault of the flasher pass on QEMU and Bochs)."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "pcdriver")]
import checks_fixture  # noqa: E402
import run_case  # noqa: E402
from checks_fixture import set_in  # noqa: E402

WHOLE_STREAM = bytes([0x08, 0x01, 0x00] * 10 + [0x08, 0x01])  # 32 bytes, as the stand-in keeps


def agreeing(case=None):
    """A PC's state after a run and the simulator's report of the same; for
    a mouse case, with the driver's IRQ12 back after the run."""
    st, sim = checks_fixture.agreeing_screen((0xB8, 0x8E), (0xB8, 0x9E), 2)
    st["rows"] = dict(enumerate(st["rows"]))  # as the stand-in's ROW lines give them
    st["found"].update(kbc=0x1C, cb=0x61)
    st["after"]["kbc"] = 0x1C
    st.update(key=0x2D78, cb=0x61, int24="OWN", int23="OWN", left=[], mouse_bytes=(3, 40),
              mouse_id=0x00, stream=WHOLE_STREAM, prompt_moves=(20, 0.2), typed=0x1579)
    if "mouse" in (case or {}).get("flags", []):
        st["after"]["pic"] = (0xB8, 0x8E)
        sim["pic"]["slave_mask"] = 0x8E
    return st, 2, sim


def failing(case, st, sim_status, sim):
    return checks_fixture.failing(run_case.checks, case, st, sim_status, sim)


MOUSE_CASE = {"flags": ["mouse"], "key": "n"}
MOUSE_FLASH_CASE = {"flags": ["mouse"], "key": "y"}  # the flash run quiets the mouse, the end
# tells it to report again
TYPEAHEAD_CASE = {"typeahead": "y", "key": "n", "expect_exit": 2}


def typed_ahead_key_answers(st, sim):
    st["exit"] = 1
    return 1  # and the simulator takes it too


def sim_says(whole):
    return set_in(["sim", "mouse"], {run_case.SIM_STREAM_KEY: whole})


# (what changes, the case, the one check that must fail, or the checks); a
# change may return the simulator's exit status instead of 2.
ROWS = checks_fixture.compare_rows({}) + [
    ("no key after the exit", set_in(["st", "key"], None), {}, "key"),
    ("another key", set_in(["st", "key"], 0x1372), {}, "key"),
    ("the command byte changed", set_in(["st", "cb"], 0x41), {}, "cb"),
    ("no command byte read", set_in(["st", "cb"], None), {}, "cb"),
    ("INT 24h not put back", set_in(["st", "int24"], "1234:0010"), {}, "int24"),
    ("INT 23h not put back", set_in(["st", "int23"], "1234:000E"), {}, "int23"),
    ("a byte left", set_in(["st", "left"], ["3D:08"]), {}, "left"),
    # The simulator still says 8E.
    ("IRQ12 left masked", set_in(["st", "after", "pic"], (0xB8, 0x9E)), MOUSE_CASE,
     ["masks", "irq12"]),
    ("the driver takes no mouse byte", set_in(["st", "mouse_bytes"], (3, 3)), MOUSE_CASE,
     "mouse"),
    ("the mouse left silent after a flash run", set_in(["st", "mouse_bytes"], (3, 3)),
     MOUSE_FLASH_CASE, "mouse"),
    ("a packet's tail first", set_in(["st", "stream"], WHOLE_STREAM[1:]), MOUSE_CASE, "packets"),
    ("no mouse byte after the exit", set_in(["st", "stream"], b""), MOUSE_CASE, "packets"),
    ("3-byte packets from a wheel mouse", set_in(["st", "mouse_id"], 0x03), MOUSE_CASE,
     "packets"),
    ("a torn tail after a flash run", set_in(["st", "stream"], bytes([0x79, 0x00])),
     MOUSE_FLASH_CASE, "packets"),
    ("the simulator's stream torn", sim_says(False), MOUSE_CASE, "packets-sim"),
    ("a move each 20 ms at the prompt", set_in(["st", "prompt_moves"], (10, 0.2)), MOUSE_CASE,
     "pace"),
    ("no move at the prompt", set_in(["st", "prompt_moves"], (0, 0.2)), MOUSE_CASE, "pace"),
    ("the mouse stream ended", set_in(["st", "mouse_error"], "OSError: gone"), MOUSE_CASE,
     "pace"),
    ("the typed-ahead key answers the prompt", typed_ahead_key_answers, TYPEAHEAD_CASE,
     "expected"),
    ("no key typed ahead", set_in(["st", "typed"], None), TYPEAHEAD_CASE, "typed"),
    ("another key typed ahead", set_in(["st", "typed"], 0x316E), TYPEAHEAD_CASE, "typed"),
]


# (the driver's first bytes, the packet length, how many it drops; None:
# no packet start)
STREAMS = [
    ("08 01 00 08 01 00", 3, 0),
    ("01 00 08 01 00 08 01 00", 3, 2),
    ("00 08 FE 00 08 FE 00 08", 3, 1),
    ("FE 00 08 FE 00 08 FE 00", 3, 2),  # FEh has bit 3, but its overflow bits too
    ("FA 08 01 00 08 01 00", 3, 1),  # an acknowledgement before the packets
    ("08 01 00", 3, 0),  # one packet alone
    ("08 01 00 08", 3, None),  # one packet and a part: too little to tell
    ("79 00", 3, None),
    ("", 3, None),
    ("08 01 00 00 08 01 00 00", 4, 0),
    ("00 00 08 01 00 00 08 01 00 00", 4, 2),
    ("08 01 00 08 01 00 08 01 00", 4, None),  # 3-byte packets are no 4-byte ones
    ("09 0A 00 19 F6 00", 3, 0),  # a button and a motion left
]


class Checks(unittest.TestCase):
    def test_agreeing_state_holds(self):
        st, status, sim = agreeing()
        self.assertEqual(failing({}, st, status, sim), [])
        self.assertEqual(failing(TYPEAHEAD_CASE, st, status, sim), [])
        st, status, sim = agreeing(MOUSE_CASE)
        self.assertEqual(failing(MOUSE_CASE, st, status, sim), [])
        sim["mouse"] = {run_case.SIM_STREAM_KEY: True}
        self.assertEqual(failing(MOUSE_CASE, st, status, sim), [])
        self.assertEqual(failing(MOUSE_FLASH_CASE, st, status, sim), [])

    def test_each_change_fails_its_check_alone(self):
        checks_fixture.each_change_fails_alone(self, run_case.checks, agreeing, ROWS)

    def test_packet_start(self):
        for stream, length, drop in STREAMS:
            with self.subTest(stream=stream, length=length):
                self.assertEqual(run_case.packet_start(bytes.fromhex(stream), length), drop)


class FakePc:
    """The stand-in's serial lines, all there at the start, on a PC that
    takes keys and mouse motion and does nothing with them."""

    def __init__(self, path, lines):
        self.serial_path = path
        with open(path, "w") as f:
            f.write("".join(line + "\r\n" for line in lines))
        self.mouse = self
        self.error = None

    def key(self, name):
        pass

    def booted(self):
        pass

    def alive(self):
        return True

    def set(self, on):
        pass


# What Bochs's stand-in reports before a wheel mouse case with "y" typed
# ahead, and the simulator's options for that machine.
BOCHS_WHEEL_START = [
    "VMK BOOT",
    "VMK PORTS 62=FF 66=FF",
    "VMK WAIT CF=1 AH=86 TICKS=0",
    "VMK FOUND PIC=B8 8F KBC=10 CB=43",
    "VMK MOUSEID 03",
    "VMK TYPED 1579",
    "VMK RUN",
    "VMK EXIT 02",
    "VMK END",
]
BOCHS_WHEEL_MACHINE = ["--pic-master", "B8", "--pic-slave", "8F", "--kbc-cb", "43",
                       "--fault", "ec-absent", "--fault", "bios-wait-refused",
                       "--fault", "mouse-wheel", "--typeahead", "y"]


class StartState(unittest.TestCase):
    # Fault: the simulator runs another machine than the PC showed (the
    # masks alone, the command byte or the mouse left out), so that its
    # start path differs from the PC's and nobody sees it.
    def test_the_stand_ins_report_becomes_the_simulators_machine(self):
        with tempfile.TemporaryDirectory() as work:
            pc = FakePc(os.path.join(work, "serial.txt"), BOCHS_WHEEL_START)
            st = run_case.boot(pc, {"flags": ["mouse", "wheel"]}, 10, run_case.time.monotonic())
        self.assertEqual(run_case.pcdriver.sim_machine(run_case.start_state(st)),
                         BOCHS_WHEEL_MACHINE)


if __name__ == "__main__":
    unittest.main()
