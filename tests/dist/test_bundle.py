#!/usr/bin/env python3
"""The DOS bundle as a user gets it: unpacks the zip and checks it against
SHA256SUMS, the programs the build made, and the rules of a DOS disk.

Environment: VMK_DIST (the dist folder), VMK_NAME (the bundle's name),
VMK_COMS (':'-separated programs the bundle must carry), VMK_SCRIPT (the
bundle script, for its refusals).
"""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

DIST = os.environ.get("VMK_DIST", "")
NAME = os.environ.get("VMK_NAME", "")
COMS = [p for p in os.environ.get("VMK_COMS", "").split(":") if p]
SCRIPT = os.environ.get("VMK_SCRIPT", "")
DOS_NAME = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Bundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        with zipfile.ZipFile(os.path.join(DIST, NAME + ".zip")) as z:
            z.extractall(cls.tmp.name)
            cls.names = sorted(z.namelist())
        cls.files = {}
        for n in cls.names:
            with open(os.path.join(cls.tmp.name, n), "rb") as f:
                cls.files[n] = f.read()
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            cls.sums = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_holds_both_programs_and_the_guide_under_8_3_names(self):
        self.assertEqual(self.names, ["VELMORAK.COM", "VELMORAK.TXT", "VELREAD.COM"])
        for n in self.names:
            self.assertRegex(n, DOS_NAME)

    def test_programs_are_the_ones_the_build_made(self):
        for path in COMS:
            with open(path, "rb") as f:
                self.assertEqual(self.files[os.path.basename(path)], f.read(), path)

    def test_every_file_and_the_zip_match_sha256sums(self):
        for n, data in self.files.items():
            self.assertEqual(self.sums[f"{NAME}/{n}"], sha256(data), n)
            with open(os.path.join(DIST, NAME, n), "rb") as f:
                self.assertEqual(f.read(), data, "the folder and the zip differ: " + n)
        with open(os.path.join(DIST, NAME + ".zip"), "rb") as f:
            self.assertEqual(self.sums[NAME + ".zip"], sha256(f.read()))

    def test_guide_is_cp437_with_crlf_and_names_every_verdict(self):
        raw = self.files["VELMORAK.TXT"]
        self.assertNotIn(b"\r\r", raw)
        self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"), "a line ends without CR")
        self.assertTrue(raw.endswith(b"\r\n"))
        text = raw.decode("cp437")
        self.assertLessEqual(max(len(line) for line in text.split("\r\n")), 80)
        for said in ("Flash Completely !", "Please Turn Off Your System !", "Flash Error !",
                     "Can not open file !", "The ROM file size is over 64K.",
                     "ROM file is not correct !", "Continue(Y/N)?", "Read Completely !",
                     "VELREAD /C", "boot"):
            self.assertIn(said, text)


class Refusals(unittest.TestCase):
    # The script refuses what a DOS disk cannot take, instead of bundling it.
    def run_script(self, guide_text, program_name):
        with tempfile.TemporaryDirectory() as d:
            guide = os.path.join(d, "VELMORAK.TXT")
            with open(guide, "w", encoding="utf-8") as f:
                f.write(guide_text)
            prog = os.path.join(d, program_name)
            with open(prog, "wb") as f:
                f.write(b"\xc3")
            return subprocess.run([sys.executable, SCRIPT, "--out", d, "--name", "b",
                                   "--guide", guide, prog], capture_output=True, text=True)

    def test_refuses_long_names_and_characters_outside_cp437(self):
        self.assertEqual(self.run_script("ok\n", "PROG.COM").returncode, 0)
        self.assertEqual(self.run_script("ok\n", "VELMORAK-SIM.COM").returncode, 1)
        self.assertEqual(self.run_script("ok\n", "prog.com").returncode, 1)
        self.assertEqual(self.run_script("\u20ac\n", "PROG.COM").returncode, 1)


if __name__ == "__main__":
    unittest.main()
