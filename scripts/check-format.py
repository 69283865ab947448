#!/usr/bin/env python3
"""Checks every C++ file of the source tree against the repository's
.clang-format: lists the files clang-format would change and exits 1 if
there are any. Build directories (build*/) and .git are not part of the
tree.

    scripts/check-format.py [--clang-format PATH] [SOURCE_DIR]
    clang-format -i FILE...       # to fix what it lists
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

EXTENSIONS = (".cpp", ".h")


def cxx_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root:
            dirnames[:] = [d for d in dirnames if not d.startswith("build") and d != "out"]
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        for name in sorted(filenames):
            if name.endswith(EXTENSIONS):
                yield os.path.join(dirpath, name)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clang-format", default="clang-format")
    ap.add_argument("source", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    args = ap.parse_args()
    root = os.path.abspath(args.source)
    files = list(cxx_files(root))
    if not files:
        print(f"check-format: no C++ files under {root}", file=sys.stderr)
        return 1

    def changed(f):
        with open(f, "rb") as src:
            before = src.read()
        after = subprocess.run([args.clang_format, "--style=file", f"--assume-filename={f}"],
                               input=before, capture_output=True, check=True).stdout
        return after != before

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        bad = [os.path.relpath(f, root) for f, c in zip(files, pool.map(changed, files)) if c]
    print(f"check-format: {len(files)} C++ files, {len(bad)} not formatted")
    for f in bad:
        print(f"  {f}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
