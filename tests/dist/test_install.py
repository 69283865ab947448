#!/usr/bin/env python3
"""`cmake --install` as a Debian user gets it: both commands in bin/, each
with its manual page in share/man/man1, and every option of a command's
--help named in its page.

Environment: VMK_CMAKE, VMK_BUILD (the build tree), VMK_SCRATCH (the prefix).
"""

import os
import re
import shutil
import subprocess
import unittest

CMAKE = os.environ.get("VMK_CMAKE", "cmake")
BUILD = os.environ.get("VMK_BUILD", "")
PREFIX = os.environ.get("VMK_SCRATCH", "")
COMMANDS = ("velmorak-sim", "velmorak-image")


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


if __name__ == "__main__":
    unittest.main()
