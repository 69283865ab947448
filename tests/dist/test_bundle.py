#!/usr/bin/env python3
"""The DOS bundle as a user gets it: unpacks the zip and checks it against
SHA256SUMS, the programs the build made, and the rules of a DOS disk.

Environment: VMK_DIST (the dist folder), VMK_NAME (the bundle's name),
VMK_COMS (':'-separated programs the bundle must carry), VMK_SCRIPT (the
bundle script, for its refusals), VMK_README (the README, whose timing
table the guide's figures must cover), VMK_DEMO (the demo images' folder).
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
README = os.environ.get("VMK_README", "")
DEMO = os.environ.get("VMK_DEMO", "")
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
            cls.infos = z.infolist()
        cls.files = {}
        for n in cls.names:
            with open(os.path.join(cls.tmp.name, n), "rb") as f:
                cls.files[n] = f.read()
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            cls.sums = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_holds_both_programs_the_guide_and_their_sums_under_8_3_names(self):
        self.assertEqual(self.names, ["SHA256.TXT", "VELMORAK.COM", "VELMORAK.TXT",
                                      "VELREAD.COM"])
        for n in self.names:
            self.assertRegex(n, DOS_NAME)

    def test_entries_unpack_as_files_anyone_may_read(self):
        # Locks out entries of mode 0600, which other users cannot read.
        for info in self.infos:
            self.assertEqual(info.create_system, 3, info.filename)
            self.assertEqual(info.external_attr >> 16, 0o100644, info.filename)
            mode = os.stat(os.path.join(DIST, NAME, info.filename)).st_mode & 0o777
            self.assertEqual(mode, 0o644, info.filename)

    def test_the_sums_travel_with_the_files_and_sha256sum_checks_them(self):
        raw = self.files["SHA256.TXT"]
        lines = raw.decode("ascii").split("\r\n")
        self.assertEqual(lines[-1], "", "the last line has no CRLF")
        listed = dict(reversed(line.split("  ", 1)) for line in lines[:-1])
        self.assertEqual(sorted(listed), ["VELMORAK.COM", "VELMORAK.TXT", "VELREAD.COM"])
        for n, digest in listed.items():
            self.assertEqual(digest, sha256(self.files[n]), n)
        # As the guide tells the user to check them, in the unpacked folder.
        r = subprocess.run(["sha256sum", "-c", "SHA256.TXT"], cwd=self.tmp.name,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count(": OK"), 3, r.stdout)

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

    def guide(self):
        return " ".join(self.files["VELMORAK.TXT"].decode("cp437").split())

    def test_guide_tells_what_a_new_user_must_know(self):
        text = self.guide()
        for said in (
                # a long name is stored under DOS's own and not found
                "Give the ROM image a DOS name before you copy it: at most 8 letters or "
                "digits, a dot and at most 3 more",
                "(OTHER-PROJECT.ROM becomes OTHER-~1.ROM)",
                # an EC that gives no identity
                "Blank \"Project Name\" and \"Old ITE Ver\" fields mean the EC is not "
                "answering",
                "\"Continue(Y/N)?\": answer N.",
                # how to check the files
                "sha256sum -c SHA256.TXT"):
            self.assertIn(said, text)

    def test_guide_says_how_long_a_flash_takes_as_the_timing_table_has_it(self):
        # The clean flash of a 64 KB image under each EC timing profile,
        # hosted and on the emulated PC, from the README's table (held to
        # the runs by the cli tests).
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        rows = [line for line in readme.split("\n")
                if line.startswith("| hosted, `--dos --bios-wait exact` |")
                or line.startswith("| `--dos` (BIOS wait in 976 us ticks) |")]
        self.assertEqual(len(rows), 2)
        figures = [[float(c.strip().rstrip(" s")) for c in row.split("|")[2:5]] for row in rows]
        instant, typical, slow = zip(*figures)
        m = re.search(r"How long it takes: from the command to the verdict, (\d+) to (\d+) "
                      r"seconds with an EC of the usual pace, and up to (\d+) seconds with a "
                      r"slow one", self.guide())
        self.assertIsNotNone(m, self.guide())
        low, usual, most = (int(g) for g in m.groups())
        self.assertLessEqual(low, min(instant))
        self.assertGreaterEqual(usual, max(typical))
        self.assertGreaterEqual(most, max(slow))
        self.assertLess(most, max(slow) * 1.25, "so long the user thinks it hangs")


class DemoImages(unittest.TestCase):
    # Locks out a long name (other-project.rom), which a FAT disk keeps as
    # OTHER-~1.ROM, so DOS finds no file under the name the README gives.
    def test_each_demo_image_has_an_8_3_name_the_readme_gives(self):
        # The demo leaves its report.json and final.png there too.
        names = sorted(n for n in os.listdir(DEMO) if n.lower().endswith(".rom"))
        self.assertEqual(len(names), 5, names)
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        at = readme.index("\nDemo images (made by the build in `build/demo/`")
        paragraph = readme[at:readme.index("\n\n", at)]
        for n in names:
            self.assertRegex(n, DOS_NAME)
            self.assertIn(f"`{n}`", paragraph)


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
