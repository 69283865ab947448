#!/usr/bin/env python3
"""Builds the DOS bundle: the programs and the user's guide as a DOS disk
takes them (8.3 names in upper case, the guide in code page 437 with CRLF
line ends) with SHA256.TXT, the SHA-256 of each of them in the form
`sha256sum -c` reads, once as a folder to copy onto a disk and once as a
zip file (entries of mode 0644), and a SHA256SUMS beside them naming every
file of the bundle and the zip.

    make_bundle.py --out DIR --name velmorak-dos-1.0.0 --guide VELMORAK.TXT COM...
"""

import argparse
import hashlib
import os
import re
import shutil
import sys
import zipfile

DOS_NAME = re.compile(r"^[A-Z0-9_$~!#%&'(){}^@-]{1,8}(\.[A-Z0-9_$~!#%&'(){}^@-]{1,3})?$")
# Every file in the zip carries this time, so the same inputs give the same zip.
ZIP_TIME = (2026, 1, 1, 0, 0, 0)
# Each entry unpacks as a regular file anyone may read (rw-r--r--).
ZIP_MODE = 0o100644
# The list of the files' sums that travels with them, under a DOS name.
SUMS_NAME = "SHA256.TXT"


class BundleError(Exception):
    pass


def dos_name(path):
    name = os.path.basename(path)
    if not DOS_NAME.match(name):
        raise BundleError(f"{name}: not an 8.3 DOS name in upper case")
    return name


def guide_bytes(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        raise BundleError(f"{path}: keep the guide's source with LF line ends")
    try:
        return text.replace("\n", "\r\n").encode("cp437")
    except UnicodeEncodeError as e:
        raise BundleError(f"{path}: a character code page 437 does not have: {e}") from e


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--name", required=True, help="the bundle's folder and zip name")
    ap.add_argument("--guide", required=True)
    ap.add_argument("programs", nargs="+")
    a = ap.parse_args()

    files = []
    for p in a.programs:
        with open(p, "rb") as f:
            files.append((dos_name(p), f.read()))
    files.append((dos_name(a.guide), guide_bytes(a.guide)))
    sums = "".join(f"{sha256(data)}  {name}\r\n" for name, data in files)
    files.append((SUMS_NAME, sums.encode("ascii")))

    folder = os.path.join(a.out, a.name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, ZIP_MODE & 0o777)

    zip_path = os.path.join(a.out, a.name + ".zip")
    with zipfile.ZipFile(zip_path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix: the mode below is read
            info.external_attr = ZIP_MODE << 16
            z.writestr(info, data)
    os.replace(zip_path + ".part", zip_path)
    with open(zip_path, "rb") as f:
        zip_sum = sha256(f.read())

    lines = [f"{sha256(data)}  {a.name}/{name}\n" for name, data in files]
    lines.append(f"{zip_sum}  {a.name}.zip\n")
    with open(os.path.join(a.out, "SHA256SUMS"), "w") as f:
        f.writelines(lines)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BundleError as e:
        print(f"make_bundle: {e}", file=sys.stderr)
        sys.exit(1)
