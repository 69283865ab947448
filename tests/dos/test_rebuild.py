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

The copy leaves out the build tree that runs the test by its path, and any
other build tree (a directory holding a CMakeCache.txt), whatever their
names: a build folder inside the source named "b" or "cmake-build-debug" is
no source, and copying the tree that holds the copy never ends.

Environment: VMK_SOURCE_DIR, VMK_BINARY_DIR (the build tree that runs the
test), VMK_SCRATCH (a directory the test owns), VMK_CMAKE, VMK_GENERATOR,
VMK_MAKE_PROGRAM, VMK_CC, VMK_CXX, VMK_M16_CXX.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("VMK_SOURCE_DIR", "")
BINARY = os.environ.get("VMK_BINARY_DIR", "")
SCRATCH = os.environ.get("VMK_SCRATCH", "")
CMAKE = os.environ.get("VMK_CMAKE", "cmake")
LINK_STEP = "real-mode link and check VELMORAK.COM"
# Every header a real-mode object can include.
HEADER_DIRS = ["run", "ec", "flash", "screen", "platform", "platform/dos"]


def source_ignore(*left_out):
    """A copytree ignore that leaves out .git, the directories `left_out` (by
    path) and every build tree."""
    left_out = {os.path.realpath(p) for p in left_out if p}

    def ignore(directory, names):
        skipped = []
        for n in names:
            path = os.path.join(directory, n)
            if n == ".git" or os.path.realpath(path) in left_out or \
                    os.path.isfile(os.path.join(path, "CMakeCache.txt")):
                skipped.append(n)
        return skipped
    return ignore


class SourceCopy(unittest.TestCase):
    # Locks out a copy that picks build trees by their name: one named "b"
    # or "cmake-build-debug" inside the source copied itself without end.
    def test_build_trees_are_left_out_whatever_their_names(self):
        with tempfile.TemporaryDirectory() as top:
            src = os.path.join(top, "src")
            files = ["CMakeLists.txt", "ec/ports.h", "b/CMakeCache.txt", "b/x.o",
                     "cmake-build-debug/CMakeCache.txt", "out/CMakeCache.txt",
                     "builder/notes.txt", ".git/HEAD", "tests/b/keep.txt"]
            for rel in files:
                os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
                open(os.path.join(src, rel), "w").close()
            # The running build tree has no cache yet while it configures.
            os.makedirs(os.path.join(src, "run-here", "tests", "dos", "rebuild"))
            dst = os.path.join(top, "copy")
            shutil.copytree(src, dst, ignore=source_ignore(os.path.join(src, "run-here")))
            copied = sorted(os.path.relpath(os.path.join(d, f), dst)
                            for d, _, fs in os.walk(dst) for f in fs)
            self.assertEqual(copied, ["CMakeLists.txt", "builder/notes.txt", "ec/ports.h",
                                      "tests/b/keep.txt"])


class HeaderChange(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        cls.src = os.path.join(SCRATCH, "src")
        cls.bin = os.path.join(SCRATCH, "build")
        shutil.copytree(SOURCE, cls.src, ignore=source_ignore(BINARY, SCRATCH))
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
