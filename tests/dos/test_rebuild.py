#!/usr/bin/env python3
"""A changed header relinks VELMORAK.COM: the real-mode objects are compiled
by custom commands, so nothing but their dependency files tells the build
tool which headers they read. A stale COM would go on passing every test
that runs it.

The test copies the source tree, configures it with the generator and
compilers of the build that runs the test, builds VELMORAK.COM, and then
touches every header of the core and of the DOS backend in turn: each one
must relink the COM, and the build after it must do nothing (so a build that
relinks every time cannot pass either).

Environment: VMK_SOURCE_DIR, VMK_SCRATCH (a directory the test owns),
VMK_CMAKE, VMK_GENERATOR, VMK_MAKE_PROGRAM, VMK_CC, VMK_CXX, VMK_M16_CXX.
"""

import glob
import os
import shutil
import subprocess
import unittest

SOURCE = os.environ.get("VMK_SOURCE_DIR", "")
SCRATCH = os.environ.get("VMK_SCRATCH", "")
CMAKE = os.environ.get("VMK_CMAKE", "cmake")
LINK_STEP = "real-mode link and check VELMORAK.COM"
# Every header a real-mode object can include.
HEADER_DIRS = ["run", "ec", "flash", "screen", "platform", "platform/dos"]


def ignore_builds(directory, names):
    if os.path.abspath(directory) != os.path.abspath(SOURCE):
        return []
    return [n for n in names if n.startswith("build") or n in (".git", "out")]


class HeaderChange(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        cls.src = os.path.join(SCRATCH, "src")
        cls.bin = os.path.join(SCRATCH, "build")
        shutil.copytree(SOURCE, cls.src, ignore=ignore_builds)
        configure = [CMAKE, "-S", cls.src, "-B", cls.bin, "-G", os.environ["VMK_GENERATOR"],
                     "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                     "-DCMAKE_C_COMPILER=" + os.environ["VMK_CC"],
                     "-DCMAKE_CXX_COMPILER=" + os.environ["VMK_CXX"],
                     "-DVELMORAK_M16_CXX=" + os.environ["VMK_M16_CXX"]]
        if os.environ.get("VMK_MAKE_PROGRAM"):
            configure.append("-DCMAKE_MAKE_PROGRAM=" + os.environ["VMK_MAKE_PROGRAM"])
        subprocess.run(configure, check=True, capture_output=True, text=True)
        cls.com = os.path.join(cls.bin, "platform", "dos", "VELMORAK.COM")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)

    def build(self):
        """The build's output, and whether it relinked the COM."""
        before = os.stat(self.com).st_mtime_ns if os.path.exists(self.com) else None
        r = subprocess.run([CMAKE, "--build", self.bin, "--target", "dos_VELMORAK"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        relinked = LINK_STEP in r.stdout
        after = os.stat(self.com).st_mtime_ns
        self.assertEqual(relinked, after != before, r.stdout)
        return r.stdout, relinked

    def test_every_header_relinks_the_com(self):
        out, relinked = self.build()
        self.assertTrue(relinked, out)
        _, relinked = self.build()
        self.assertFalse(relinked, "a build with nothing changed relinked the COM")
        headers = sorted(h for d in HEADER_DIRS for h in glob.glob(os.path.join(self.src, d, "*.h")))
        self.assertIn(os.path.join(self.src, "platform", "dos", "farbuf.h"), headers)
        for h in headers:
            name = os.path.relpath(h, self.src)
            with self.subTest(header=name):
                os.utime(h)
                out, relinked = self.build()
                self.assertTrue(relinked, f"{name} changed, VELMORAK.COM was not relinked:\n{out}")
                _, relinked = self.build()
                self.assertFalse(relinked, f"after {name}, a second build relinked again")


if __name__ == "__main__":
    unittest.main()
