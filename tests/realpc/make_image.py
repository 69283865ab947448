#!/usr/bin/env python3
"""Builds the test disk: boot sector, DOS stand-in, manifest, one program
and its files, as a flat hard-disk image of whole cylinders (16 heads,
63 sectors), which both SeaBIOS and Bochs's BIOS boot.

The layout the stand-in reads (standin.asm has the same offsets): the
manifest sits right behind the stand-in's 8 KB, everything from the stand-in
on is loaded to linear 10000h, and the offsets in the manifest count from
there."""

import argparse
import struct
import sys

STANDIN_BYTES = 0x2000
MANIFEST_BYTES = 512
SECTOR = 512
CYLINDER = 16 * 63 * SECTOR
# Loaded data above this would leave the program too little memory (its
# own 64 KB segment, the 64 KB image buffer and four 32 KB buffers) below
# the BIOS's top of base memory.
MAX_LOADED = 0x40000
MAX_FILES = 12
NAME_BYTES = 16

FLAGS = {"mouse": 1, "wheel": 2, "mask-irq8": 4, "mask-irq0": 8}


def align(n, to=16):
    return (n + to - 1) // to * to


def build(boot, standin, com, tail, files, flags):
    """boot, standin, com: bytes; tail: the command tail's text; files:
    (DOS name, bytes) pairs; flags: names from FLAGS. Returns the image."""
    if len(boot) != SECTOR or boot[510:512] != b"\x55\xaa":
        raise ValueError("the boot sector must be 512 bytes ending in 55AAh")
    if len(standin) != STANDIN_BYTES:
        raise ValueError(f"the stand-in must be exactly {STANDIN_BYTES} bytes")
    if len(files) > MAX_FILES:
        raise ValueError(f"at most {MAX_FILES} files")
    tail_bytes = tail.encode("ascii")
    if len(tail_bytes) > 126:
        raise ValueError("a command tail holds at most 126 characters")

    payload = bytearray(standin) + bytearray(MANIFEST_BYTES)
    com_offset = align(len(payload))
    payload += bytearray(com_offset - len(payload)) + com
    entries = []
    for name, data in files:
        raw = name.upper().encode("ascii")
        if len(raw) >= NAME_BYTES:
            raise ValueError(f"file name {name!r}: at most {NAME_BYTES - 1} characters")
        offset = align(len(payload))
        payload += bytearray(offset - len(payload)) + data
        entries.append((raw, offset, len(data)))
    end = len(payload)
    if end > MAX_LOADED:
        raise ValueError(f"{end} bytes to load; at most {MAX_LOADED}")

    flag_bits = 0
    for f in flags:
        flag_bits |= FLAGS[f]
    manifest = bytearray(MANIFEST_BYTES)
    struct.pack_into("<4sIIIII", manifest, 0, b"VMKM", flag_bits, com_offset, len(com), end,
                     len(entries))
    manifest[32] = len(tail_bytes)
    manifest[33:33 + len(tail_bytes)] = tail_bytes
    manifest[33 + len(tail_bytes)] = 0x0D
    for i, (raw, offset, length) in enumerate(entries):
        struct.pack_into("<16sII", manifest, 160 + 24 * i, raw, offset, length)
    payload[STANDIN_BYTES:STANDIN_BYTES + MANIFEST_BYTES] = manifest

    sectors = align(len(payload), SECTOR) // SECTOR
    boot = bytearray(boot)
    struct.pack_into("<H", boot, 0x1FA, sectors)
    image = boot + payload + bytearray(sectors * SECTOR - len(payload))
    return bytes(image + bytearray(align(len(image), CYLINDER) - len(image)))


def cylinders(image):
    return len(image) // CYLINDER


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--boot", required=True)
    ap.add_argument("--standin", required=True)
    ap.add_argument("--com", required=True)
    ap.add_argument("--tail", default="", help="the command tail, e.g. ' CLEAN.ROM'")
    ap.add_argument("--file", action="append", default=[], metavar="DOSNAME=PATH")
    ap.add_argument("--flag", action="append", default=[], choices=sorted(FLAGS))
    ap.add_argument("-o", "--output", required=True)
    a = ap.parse_args()

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    files = []
    for entry in a.file:
        name, _, path = entry.partition("=")
        files.append((name, read(path)))
    image = build(read(a.boot), read(a.standin), read(a.com), a.tail, files, a.flag)
    with open(a.output, "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
