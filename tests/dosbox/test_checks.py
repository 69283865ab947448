#!/usr/bin/env python3
"""The DOSBox driver's checks flag what they are there for: from one state
where DOSBox and the simulator agree and everything holds, each row changes
one thing and exactly its check must fail."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_case  # noqa: E402

BLANK_ROW = bytes([0x20, 0x07] * 80)
KEY_CASE = {"key": "y"}


def agreeing():
    """DOSBox's state after a run and the simulator's report of the same."""
    rows = [BLANK_ROW] * 25
    rows[12] = bytes([ord("A"), 0x1E]) + BLANK_ROW[2:]
    st = {"exit": 1, "rows": rows, "cursor": [14, 0, 0x0B, 0x0C], "key_wait": True,
          "key": 0x2D78,
          "found": {"pic": (0xB8, 0xEE), "int24": (0x0123, 0x0456), "int23": (0x0123, 0x0789)},
          "after": {"pic": (0xB8, 0xFE), "int24": (0x0123, 0x0456), "int23": (0x0123, 0x0789)}}
    text = [" " * 80 for _ in range(25)]
    text[12] = "A" + " " * 79
    fg = ["7" * 80 for _ in range(25)]
    bg = ["0" * 80 for _ in range(25)]
    fg[12] = "E" + "7" * 79
    bg[12] = "1" + "0" * 79
    sim = {"screen": {"text": text, "fg": fg, "bg": bg},
           "cursor": {"col": 1, "row": 15, "visible": True, "start_line": 0x0B, "end_line": 0x0C},
           "pic": {"master_mask": 0xB8, "slave_mask": 0xFE}}
    return st, 1, sim


def failing(case, st, sim_status, sim):
    return [c[0] for c in run_case.checks(case, st, sim_status, sim) if not c[2]]


def set_st(key, value, within=None):
    def change(st):
        (st[within] if within else st)[key] = value
    return change


def screen_cell(char, attr):
    def change(st):
        st["rows"][12] = bytes([ord(char), attr]) + BLANK_ROW[2:]
    return change


# (what changes, the case, the one check that must fail)
ROWS = [
    ("the exit status", set_st("exit", 2), {}, "exit"),
    ("one character", screen_cell("B", 0x1E), {}, "screen"),
    ("one cell's colour", screen_cell("A", 0x1C), {}, "colours"),
    ("the cursor one column on", set_st("cursor", [14, 1, 0x0B, 0x0C]), {}, "cursor"),
    ("the cursor hidden", set_st("cursor", [14, 0, 0x2B, 0x0C]), {}, "cursor"),
    ("the master mask", set_st("pic", (0xBA, 0xFE), "after"), {}, "masks"),
    ("IRQ12 unmasked", set_st("pic", (0xB8, 0xEE), "after"), {}, "masks"),
    ("no key wait", set_st("key_wait", False), KEY_CASE, "keywait"),
    ("no key after the exit", set_st("key", None), KEY_CASE, "key"),
    ("another key", set_st("key", 0x1372), KEY_CASE, "key"),
]


class Checks(unittest.TestCase):
    def test_agreeing_state_holds(self):
        for case in ({}, KEY_CASE):
            st, status, sim = agreeing()
            self.assertEqual(failing(case, st, status, sim), [])

    def test_each_change_fails_its_check_alone(self):
        for what, change, case, check in ROWS:
            with self.subTest(what):
                st, status, sim = agreeing()
                change(st)
                self.assertEqual(failing(case, st, status, sim), [check])


class Batch(unittest.TestCase):
    def test_each_status_reaches_its_own_echo(self):
        # Fault: a ladder that writes a lower status than the program's,
        # or a line of the batch file that opens EXIT.TXT whatever holds.
        lines = run_case.batch(run_case.CASES["prompt-n"], True).decode().split("\r\n")
        self.assertEqual(lines[:4],
                         ["@echo off", "STATE FOUND.BIN", "KEYHOOK", "VELMORAK CLEAN.ROM"])
        for status in (0, 1, 2, 64, 255):
            with self.subTest(status=status):
                at, echoed = 4, None
                while True:  # IF ERRORLEVEL n holds for n <= status
                    words = lines[at].split()
                    if words[:2] == ["if", "errorlevel"]:
                        self.assertNotIn(">", lines[at])
                        at = lines.index(":" + words[4]) if int(words[2]) <= status else at + 1
                    elif words[0] == "echo":
                        echoed = int(words[1])
                        self.assertEqual(words[2], ">EXIT.TXT")
                        at += 1
                    elif words[0] == "goto":
                        at = lines.index(":" + words[1])
                    elif lines[at] == ":dump":
                        break
                    else:
                        at += 1
                self.assertEqual(echoed, status)
                self.assertEqual(lines[at + 1:at + 5],
                                 ["STATE AFTER.BIN", "SCRDUMP", "KEYWAIT", "exit"])


if __name__ == "__main__":
    unittest.main()
