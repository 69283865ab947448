#!/usr/bin/env python3
"""`cmake --install` as a Debian user gets it: both commands in bin/, each
with its manual page in share/man/man1, and every option of a command's
--help named in its page; the DOS bundle in share/velmorak/dos (its zip and
SHA256SUMS in share/velmorak), where `velmorak-sim --dos VELMORAK.COM`
finds the COM from any folder.

Environment: VMK_CMAKE, VMK_BUILD (the build tree), VMK_SCRATCH (the prefix),
VMK_DIST and VMK_NAME (the bundle the build made).
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

CMAKE = os.environ.get("VMK_CMAKE", "cmake")
BUILD = os.environ.get("VMK_BUILD", "")
PREFIX = os.environ.get("VMK_SCRATCH", "")
COMMANDS = ("velmorak-sim", "velmorak-image")
DIST = os.environ.get("VMK_DIST", "")
NAME = os.environ.get("VMK_NAME", "")


def options(text):
    return set(re.findall(r"--[a-z][a-z-]*", text)) - {"--help"}


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(PREFIX, ignore_errors=True)
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", PREFIX], check=True,
                       capture_output=True)

    def test_commands_and_pages_where_debian_expects_them(self):
        for c in COMMANDS:
            exe = os.path.join(PREFIX, "bin", c)
            self.assertTrue(os.access(exe, os.X_OK), exe)
            self.assertTrue(os.path.isfile(os.path.join(PREFIX, "share", "man", "man1", c + ".1")))

    def test_each_page_names_every_option_of_the_help(self):
        for c in COMMANDS:
            help_text = subprocess.run([os.path.join(PREFIX, "bin", c), "--help"], check=True,
                                       capture_output=True, text=True).stdout
            help_text = help_text.split("\nFaults")[0]  # the fault list is not options
            with open(os.path.join(PREFIX, "share", "man", "man1", c + ".1")) as f:
                page = f.read().replace("\\-", "-")
            self.assertEqual(options(help_text) - options(page), set(), c)
            self.assertEqual(options(page) - options(help_text), set(), c)


class InstalledBundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(PREFIX, ignore_errors=True)
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", PREFIX], check=True,
                       capture_output=True)
        cls.dos = os.path.join(PREFIX, "share", "velmorak", "dos")

    def test_the_bundle_lies_beside_the_manual_pages(self):
        folder = os.path.join(DIST, NAME)
        self.assertEqual(sorted(os.listdir(self.dos)), sorted(os.listdir(folder)))
        for n in os.listdir(folder):
            with open(os.path.join(folder, n), "rb") as a, open(os.path.join(self.dos, n),
                                                                  "rb") as b:
                self.assertEqual(a.read(), b.read(), n)
            self.assertEqual(os.stat(os.path.join(self.dos, n)).st_mode & 0o777, 0o644, n)
        for n in (NAME + ".zip", "SHA256SUMS"):
            self.assertTrue(os.path.isfile(os.path.join(PREFIX, "share", "velmorak", n)), n)
        r = subprocess.run(["sha256sum", "-c", "SHA256.TXT"], cwd=self.dos, capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_dos_finds_the_installed_com_by_its_name_from_any_folder(self):
        sim = os.path.join(PREFIX, "bin", "velmorak-sim")
        with tempfile.TemporaryDirectory() as elsewhere:
            for name, installed in (("VELMORAK.COM", "VELMORAK.COM"),
                                    ("velread.com", "VELREAD.COM")):
                r = subprocess.run([sim, "--dos", name, "--version"], cwd=elsewhere,
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                path = os.path.join(self.dos, installed)
                size = os.path.getsize(path)
                self.assertIn(f"flasher: {path} ({size} bytes) on the emulated PC", r.stdout)
            # The COM runs: VELREAD.COM with no file shows its usage screen.
            r = subprocess.run([sim, "--dos", "VELREAD.COM", "--no-live"], cwd=elsewhere,
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("usage screen", r.stderr)
            # A name that is a file here is that file, not the installed one.
            with open(os.path.join(elsewhere, "VELMORAK.COM"), "wb") as f:
                f.write(b"\xc3")
            r = subprocess.run([sim, "--dos", "VELMORAK.COM", "--version"], cwd=elsewhere,
                               capture_output=True, text=True)
            self.assertIn("flasher: VELMORAK.COM (1 bytes)", r.stdout)


if __name__ == "__main__":
    unittest.main()
