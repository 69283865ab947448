#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: OUT/fuzz_image_check/*,
OUT/fuzz_run/* and OUT/fuzz_read/*. Each seed is laid out field by field as the target reads it
(fuzz/fuzz_common.h Reader: bytes front to back, strings as a length byte and
their bytes, 16-bit values low byte first)."""
import os
import struct
import sys

EDGES = [0, 1, 3, 4, 5, 8191, 8192, 8193, 16384, 32767, 32768, 32769, 65534, 65535,
         65536, 65537, 70000]
KEYS = ["y", "Y", "n", "enter", "esc", "space", "0x15", "0x31", "0x01", "ctrl-c", "ctrl-break"]


def s(text):
    b = text if isinstance(text, bytes) else text.encode("latin-1")
    return bytes([len(b)]) + b


def tiled(size):
    return bytes([EDGES.index(size), 16])  # delta byte 16 is +0


def image(ver=b"1.05", prj=b"LX401", size=2000):
    body = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    if ver is not None:
        tag = b"VER:" + ver + b"$"
        body[0x40:0x40 + len(tag)] = tag
    if prj is not None:
        tag = b"PRJ:" + prj + b"$"
        body[0x80:0x80 + len(tag)] = tag
    return bytes(body)


def image_check_seeds():
    # flags: 0-1 EC project (0 drawn, 1 M218Q, 2 the image's), 4 tiled,
    # 5 no image buffer, 6 no file; then version, project, key, name length.
    def seed(flags, img, key=0, ver="07", prj="LX401", name_len=9, tile=b""):
        return bytes([flags]) + s(ver) + s(prj) + bytes([key, name_len - 1]) + tile + img
    return {
        "accepted": seed(2, image()),
        "prompt_no": seed(0, image(prj=None), key=3),
        "prompt_yes_other_project": seed(0, image(prj=b"OTHER")),
        "no_version": seed(2, image(ver=None)),
        "empty": seed(0, b""),
        "tag_at_end": seed(0, b"xxxxxxxVER:"),
        "tag_cut_by_end": seed(0, b"xxVER:1.0"),
        "version_16_no_end": seed(0, b"VER:" + b"A" * 20),
        "zero_sum": seed(0, b"VER:$" + b"\xff" * 255 + bytes([180])),  # 65,536: shows 0
        "ec_ff_version": seed(0, image(), ver="\xff\xff"),
        "line_feeds": seed(0, b"VER:\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n$PRJ:\n\n$", prj="\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"),
        "long_name": seed(2, image(), name_len=20),
        "size_8k": seed(0x12, image(size=300), tile=tiled(8192)),
        "size_32k": seed(0x12, image(size=300), tile=tiled(32768)),
        "size_64k_minus_1": seed(0x12, image(size=300), tile=tiled(65535)),
        "size_64k": seed(0x12, image(size=300), tile=tiled(65536)),
        "size_over_64k": seed(0x12, image(size=300), tile=tiled(65537)),
        "no_image_buffer": seed(0x22, image()),
        "no_file": seed(0x40, image()),
        # A fuzz_image_check finding kept as found: a version of 20 bytes with
        # a "$" at its fourth, so 17 bytes and a "$" of the reply are left for
        # the project command's drain to read out (it stopped at 16, and the
        # EC kept its next byte for the project's reply).
        "version_dollar_long_rest": bytes.fromhex(
            "127d0212ff24ff7eff4a3037054c5834303100080f10030a11181f662d343b424950575e656c737a"
            "81888f969da4abb2b9c0c70000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000ced5dce3eaf1f8ff060d141b222930375645523a2e243002"
            "35310910171e252c333a41484f565d646b727980878e959ca3aab1b8bf0000fed0c6cdd4dbe2e9f0"
            "f7d9fe050c131a21282f363d444b525960676e757c50524a3a4c580202d93037054c583430310008"
            "030a1100000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000000000000000000000000000000000000000181f262d343b"
            "424950575e656c737a81888f969da4abb2b9c0c7ced5dce3eaf1f8ff060d141b222930373e454c53"
            "5a61686f767d848b9299a0a7aeb5bcc3ca00d1d8dfe6edf4fb020910171e252c333a41484f565d64"
            "6b727980878e959ca3aa26b8bfc6cdd4dbe2524a3a4c5836373424c9d0d7dee5ecf3fa01"),
    }


def run_seeds():
    def seed(shape=0x05, fill=0xA5, erase=5, spi=0xEF, masks=(0xB8, 0x00), ver="07",
             prj="LX401", key=None, typeahead=(), faults=b"\x00", fail_alloc=None, line=1,
             tags=True, ver_at=0x40, prj_at=0x80, version="1.05", img=None, tile=b"",
             timing_seed=1, extra=None):
        out = bytes([shape, fill, erase, spi, masks[0], masks[1]]) + s(ver) + s(prj)
        out += bytes([0x80 | KEYS.index(key)] if key else [0])
        out += bytes([len(typeahead)] + [KEYS.index(k) for k in typeahead])
        out += faults
        if extra is None:  # the extras: fail-alloc, stale bytes, a short read, the BIOS wait, ...
            extra = bytes([1, fail_alloc]) if fail_alloc is not None else b"\x00"
        out += extra
        if shape & 0x60:  # a timing profile other than instant: its seed
            out += struct.pack("<H", timing_seed)
        out += bytes([line, 1 if tags else 0]) + struct.pack("<HH", ver_at, prj_at) + s(version)
        return out + tile + (img if img is not None else image(ver=None, prj=None))
    return {
        "flash": seed(),
        "flash_sst": seed(spi=0xBF),
        "flash_special": seed(shape=0x0D),
        "flash_typical": seed(shape=0x25, timing_seed=3),
        "flash_slow": seed(shape=0x45, timing_seed=7),
        "flash_typical_long_identity": seed(shape=0x25, ver="0123456789ABCDEF",
                                            prj="ABCDEFGHIJKLMNOPQRST"),
        "verify_fail_slow": seed(shape=0x45, faults=bytes([0x08, 1]), timing_seed=11),
        "verify_fail_typical": seed(shape=0x25, faults=bytes([0x08, 2]), timing_seed=5),
        "usage": seed(line=0),
        "extra_args": seed(line=7),
        "no_file": seed(line=0x81),
        "prompt_yes": seed(tags=False, img=image(prj=None), key="y"),
        "prompt_typeahead_no": seed(tags=False, img=image(prj=None), typeahead=("n",)),
        "verify_fail_once": seed(faults=bytes([0x08, 1])),
        "verify_never": seed(faults=bytes([0x08, 11])),
        "stuck_bit": seed(faults=bytes([0x10]) + struct.pack("<I", 0x41)),
        "slow_ec": seed(faults=bytes([0x20, 2])),
        "read_error": seed(faults=bytes([0x40, 2])),
        "silent_devices": seed(faults=bytes([0x03])),
        "mouse_stream": seed(faults=bytes([0x04])),
        # The rare ones (fault flag 80h, then the byte that picks one).
        "kbc_stuck": seed(faults=bytes([0x80, 0x11])),
        "ec_absent": seed(faults=bytes([0x80, 0x22]), tags=False, img=image(prj=None), key="y"),
        "ec_hang": seed(faults=bytes([0x80, 0x33]) + struct.pack("<H", 15000)),
        "fail_alloc_buffers": seed(fail_alloc=0x04),
        "fail_alloc_image": seed(fail_alloc=0x01),
        # Bytes left in the EC's ("$", "A", LF) and the controller's (Y make
        # and break) output buffers; with IRQ1 unmasked the Y is typed ahead.
        "stale_bytes": seed(extra=bytes([0x06, 2, 0x24, 0x41, 0x0A, 1, 0x15, 0x95])),
        "stale_bytes_masked": seed(masks=(0xBA, 0x10), shape=0x25,
                                   extra=bytes([0x06, 2, 0x24, 0x41, 0x0A, 2, 0x55, 0xFA, 0xAA])),
        "stale_bytes_prompt": seed(tags=False, img=image(prj=None), key="n",
                                   extra=bytes([0x04, 0, 0x15])),
        "read_short_check": seed(extra=bytes([0x08]) + struct.pack("<H", 500)),  # 1,000 bytes
        "read_short_flash": seed(extra=bytes([0x08]) + struct.pack("<H", 1500),
                                 img=image(ver=None, prj=None, size=5000)),
        "bios_wait_exact": seed(extra=bytes([0x10])),
        "bios_wait_refused": seed(extra=bytes([0x20])),
        # The EC's hiccups (extras bit 6: kind, command, value; kind 80h:
        # every pass) and the serial flash (bit 7). Commands by index: 93h,
        # 92h, DCh, 04h, 01h, 02h, 03h, FEh.
        "project_holding_dollar": seed(prj="LX401$X"),
        "eleventh_stale_byte": seed(extra=bytes([0x02, 10]) + bytes(10) + b"\x24"),
        "extra_after_flash_enter": seed(extra=bytes([0x40, 0, 2]) + struct.pack("<H", 0xBF)),
        "extra_after_flash_id": seed(extra=bytes([0x40, 0, 3]) + struct.pack("<H", 0x55)),
        "extra_after_erase": seed(extra=bytes([0x40, 0, 4]) + struct.pack("<H", 0x55)),
        "extra_after_program": seed(extra=bytes([0x40, 0, 5]) + struct.pack("<H", 0x55)),
        "extra_after_every_read_back": seed(faults=bytes([0x08, 1]),
                                            extra=bytes([0x40, 0x81, 6]) + struct.pack("<H", 0x55)),
        "read_back_byte_late": seed(extra=bytes([0x40, 1, 6]) + struct.pack("<HH", 999, 7000)),
        "maker_code_late": seed(extra=bytes([0x40, 1, 3]) + struct.pack("<HH", 0, 7000)),
        "every_read_back_late": seed(extra=bytes([0x40, 0x82, 6]) + struct.pack("<HH", 0, 4000)),
        "lost_data_byte": seed(extra=bytes([0x40, 2, 5]) + struct.pack("<H", 99)),
        "lost_read_request": seed(extra=bytes([0x40, 2, 6]) + struct.pack("<H", 0)),
        "protected_flash": seed(extra=bytes([0x80, 0x01])),
        "aai_chip_winbond_code": seed(extra=bytes([0x80, 0x02])),
        "ec_hang_in_read_back": seed(faults=bytes([0x80, 0x33]) + struct.pack("<H", 0xF000 + 13)),
        # A disk error at the second read of the image, and DOS with one free
        # handle and a 70,000-byte image.
        "disk_error": seed(extra=bytes([0x80, 0x08, 1])),
        "one_handle_over_64k": seed(shape=0x15, tile=tiled(70000), extra=bytes([0x80, 0x10, 1]),
                                    img=image(ver=None, prj=None, size=500)),
        # The mouse and the controller (rare values 44h to 77h): a streaming
        # wheel mouse at the prompt, devices that answer at once behind a
        # streaming mouse, the command byte 61h (the mouse interface off, as
        # SeaBIOS leaves it), the EC as the keyboard controller, back 2 s
        # after CMD_FLASH_EXIT.
        "mouse_wheel_prompt": seed(tags=False, img=image(prj=None), key="n",
                                   faults=bytes([0x80, 0x44])),
        "instant_answers": seed(faults=bytes([0x80, 0x55])),
        "mouse_interface_off": seed(faults=bytes([0x80, 0x66])),
        "ec_owns_kbc": seed(faults=bytes([0x80, 0x77, 100])),
        # The EC busy (rare value 88h: command index, bit 7 every time, and
        # 16-bit milliseconds): 20 s after the erase, 1 s after every
        # program command; the first maker code wrong (99h: the code).
        "ec_busy_erase": seed(faults=bytes([0x80, 0x88, 4]) + struct.pack("<H", 20000)),
        "ec_busy_every_program": seed(faults=bytes([0x80, 0x88, 0x85]) + struct.pack("<H", 1000)),
        "flash_id_once": seed(faults=bytes([0x80, 0x99, 0xBF])),
        # A driver's mouse reporting but lying still (AAh), and one that
        # streams from 300 ms after the start, into the start-up drain (BBh:
        # 16-bit milliseconds), refused at the prompt.
        "mouse_reporting_still": seed(faults=bytes([0x80, 0xAA])),
        "mouse_moved_during_the_drain": seed(tags=False, img=image(prj=None), key="n",
                                             faults=bytes([0x80, 0xBB]) + struct.pack("<H", 300)),
        # A controller of four commands, as DOSBox 0.74's (CCh).
        "kbc_basic": seed(faults=bytes([0x80, 0xCC])),
        # The chip byte's upper bits: the file changed after the check (a
        # 16-bit count of bytes it gains, 0 for its bytes changed), DOS's
        # BREAK ON (here with Ctrl-Break struck at the prompt), the
        # controller's deep mouse queue (its depth, 16 bits) at the prompt.
        "image_changes": seed(extra=bytes([0x80, 0x20]) + struct.pack("<H", 0)),
        "image_grows": seed(extra=bytes([0x80, 0x20]) + struct.pack("<H", 40000)),
        "break_on_ctrl_break": seed(tags=False, img=image(prj=None), key="ctrl-break",
                                    extra=bytes([0x80, 0x40])),
        "ctrl_c_typed_ahead": seed(tags=False, img=image(prj=None), key="y",
                                   typeahead=("ctrl-c",), extra=bytes([0x80, 0x40])),
        "kbc_mouse_fifo_prompt": seed(tags=False, img=image(prj=None), key="y",
                                      extra=bytes([0x80, 0x80]) + struct.pack("<H", 1024)),
        # A fuzz_run finding kept as it was found: twelve stale bytes in the
        # EC's output buffer on the typical EC, whose next byte comes a few
        # microseconds after a read; the version command's drain took the
        # buffer for empty and the version was read one byte late.
        "stale_ec_byte_offered_late": bytes.fromhex(
            "25a505efb80010303132333435363738627265616b2d6f6e3941424344ffe35400d0620000464748"
            "494a4b4c4d4e4f50515253540000000001000101400080000430ffffffffffffffffd9d2cbc4bdb6"
            "50575e656c737a81888f969da4abb2b9c0c7ced5dce3eaf11b222930373e454c6a5a61686f767d84"
            "8b9299a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b727980878e959c"
            "a3aab1b8bfc6cdd4dbe2e9cdd4dbe2e9f0f7fe050c131a30313233343536373930434a51585f666d"
            "8c7b828990979ea5acb3ba4f020000aeb5d6"),
        # Another: the slow EC, which offers its next byte up to 40 us after a
        # read, twelve stale "k" bytes, and an empty version.
        "stale_ec_byte_offered_late_slow": bytes.fromhex(
            "dce305d516070006000000000000373e454c535a6129b48cea6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b"
            "6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b"
            "6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6bf1"),
        "image_64k": seed(shape=0x15, tile=tiled(65536), img=image(ver=None, prj=None, size=500)),
        "image_over_64k": seed(shape=0x15, tile=tiled(65537), img=image(ver=None, prj=None, size=500)),
    }


def read_seeds():
    # Cases by number (fuzz/fuzz_read.cpp Case); 80h: another file in the
    # directory. The EC's faults: 01h kbd-silent, 02h mouse-silent, 04h
    # mouse-stream, 08h ec-slow, 10h stale-ec, 20h stale-kbd, 40h a hiccup
    # (kind, command, value), 80h a rare one (the byte that picks it). The
    # disk's: 01h fail-alloc, 02h disk-full, 04h write-error, 08h
    # read-error, 10h read-short, 20h disk-error, 40h handles, 80h the chip
    # and the BIOS wait.
    READ_OUT, TAKEN, NO_DIRECTORY, IS_DIRECTORY, EXTRA_ARGS, USAGE, COMPARE_ALONE, EQUAL, \
        EQUAL_LOWER_CASE, DIFFER, SHORT, MISSING = range(12)

    def seed(case=READ_OUT, shape=0x05, fill=0xA5, spi=0xEF, masks=(0xB8, 0x00), ver="07",
             prj="LX401", key=None, typeahead=(), case_bytes=b"", ec=b"\x00", disk=b"\x00",
             timing_seed=1, tile=b"", img=None):
        out = bytes([shape, fill, spi, masks[0], masks[1]]) + s(ver) + s(prj)
        out += bytes([0x80 | KEYS.index(key)] if key else [0])
        out += bytes([len(typeahead)] + [KEYS.index(k) for k in typeahead])
        out += bytes([case]) + case_bytes + ec + disk
        if shape & 0x60:
            out += struct.pack("<H", timing_seed)
        return out + tile + (img if img is not None else image(size=20000))

    def u32(v):
        return struct.pack("<I", v)

    # Three bytes of Block 0 changed, the first at 1234h, one in the FFh
    # padding.
    differ = bytes([2]) + struct.pack("<HB", 0x1234, 0x01) + struct.pack("<HB", 0x2000, 0x80) + \
        struct.pack("<HB", 0x8000, 0xFF)
    return {
        "read_out": seed(),
        "read_out_typical": seed(shape=0x25, timing_seed=3),
        "read_out_slow": seed(shape=0x45, timing_seed=7),
        "read_out_special_project": seed(shape=0x0D),
        "read_out_long_identity": seed(ver="0123456789ABCDEF", prj="ABCDEFGHIJKLMNOPQRST"),
        "read_out_beside_a_file": seed(case=0x80 | READ_OUT),
        "read_out_keys_typed_ahead": seed(typeahead=("y", "enter", "esc"), key="n"),
        "taken": seed(case=TAKEN),
        "no_directory": seed(case=NO_DIRECTORY),
        "is_directory": seed(case=IS_DIRECTORY),
        "extra_args": seed(case=EXTRA_ARGS),
        "usage": seed(case=USAGE),
        "compare_alone": seed(case=COMPARE_ALONE),
        "equal": seed(case=EQUAL),
        "equal_lower_case": seed(case=EQUAL_LOWER_CASE),
        "equal_typical": seed(case=EQUAL, shape=0x25, timing_seed=5),
        "equal_empty_image": seed(case=EQUAL, img=b""),
        "equal_64k": seed(case=EQUAL, shape=0x15, tile=tiled(65536), img=image(size=500)),
        "over_64k": seed(case=EQUAL, shape=0x15, tile=tiled(65537), img=image(size=500)),
        "differ": seed(case=DIFFER, case_bytes=differ),
        "short": seed(case=SHORT, case_bytes=struct.pack("<H", 1000)),
        "missing": seed(case=MISSING),
        # The disk.
        "disk_full_part_way": seed(disk=bytes([0x02]) + u32(40000)),
        "disk_full": seed(disk=bytes([0x02]) + u32(0)),
        "disk_room_for_the_block": seed(disk=bytes([0x02]) + u32(65536)),
        "first_write_fails": seed(disk=bytes([0x04, 0])),
        "second_write_fails": seed(disk=bytes([0x04, 1])),
        "compare_writes_nothing": seed(case=EQUAL, disk=bytes([0x06]) + u32(0) + bytes([0])),
        "compare_read_error": seed(case=EQUAL, disk=bytes([0x08, 0])),
        "compare_second_read_error": seed(case=EQUAL, disk=bytes([0x08, 1])),
        "compare_read_short": seed(case=EQUAL, disk=bytes([0x10]) + u32(100)),
        "compare_disk_error": seed(case=EQUAL, disk=bytes([0x20, 0])),
        "compare_one_handle": seed(case=EQUAL, disk=bytes([0x40, 1])),
        "no_handle": seed(disk=bytes([0x40, 0])),
        "no_memory": seed(disk=bytes([0x01, 0x01])),
        "no_memory_for_the_compare": seed(case=EQUAL, disk=bytes([0x01, 0x08])),
        "chip_faults": seed(case=EQUAL, disk=bytes([0x80, 0x07, 2]) + struct.pack("<H", 0x1234)),
        "bios_wait_exact": seed(disk=bytes([0x80, 0x20])),
        "bios_wait_refused": seed(disk=bytes([0x80, 0x40])),
        # The EC and the controller.
        "ec_absent": seed(ec=bytes([0x80, 0x22])),
        "ec_absent_compare": seed(case=EQUAL, ec=bytes([0x80, 0x22])),
        "ec_hang_at_flash_enter": seed(ec=bytes([0x80, 0x33, 0])),
        "ec_hang_before_read_request": seed(ec=bytes([0x80, 0x33, 2])),
        "ec_hang_before_exit": seed(ec=bytes([0x80, 0x33, 4])),
        "slow_ec": seed(ec=bytes([0x08, 2])),
        "stale_ec": seed(ec=bytes([0x10, 2, 0x24, 0x37, 0xFF])),
        "eleventh_stale_ec_byte": seed(ec=bytes([0x10, 10]) + bytes(10) + b"\x24"),
        "stale_kbd": seed(ec=bytes([0x20, 2, 0xFA, 0x1C, 0x9C])),
        "stale_kbd_masked": seed(masks=(0xBA, 0x10), ec=bytes([0x20, 1, 0x15, 0x95])),
        # Hiccups by command index: 93h, 92h, DCh, 04h, 03h, FEh.
        "extra_after_flash_enter": seed(ec=bytes([0x40, 0, 2]) + struct.pack("<H", 0xBF)),
        "extra_after_version": seed(case=EQUAL, ec=bytes([0x40, 0, 0]) + struct.pack("<H", 0x24)),
        "extra_after_read_back": seed(ec=bytes([0x40, 0x80, 4]) + struct.pack("<H", 0x55)),
        "read_back_byte_late": seed(ec=bytes([0x40, 1, 4]) + struct.pack("<HH", 999, 7000)),
        "maker_code_late": seed(case=EQUAL, ec=bytes([0x40, 1, 3]) + struct.pack("<HH", 0, 7000)),
        "project_byte_late": seed(ec=bytes([0x40, 1, 1]) + struct.pack("<HH", 2, 3000)),
        "lost_read_request": seed(ec=bytes([0x40, 2, 4]) + struct.pack("<H", 0)),
        "lost_exit": seed(ec=bytes([0x40, 2, 5]) + struct.pack("<H", 0)),
        # The read request's Block number lost by an EC that is the keyboard
        # controller too: it takes CMD_FLASH_EXIT as the number and keeps
        # 60h and 64h.
        "lost_read_request_ec_owns_kbc": seed(ec=bytes([0xC0, 2, 4]) + struct.pack("<H", 0) +
                                              bytes([0x77, 100])),
        "silent_devices": seed(ec=bytes([0x03])),
        "mouse_stream": seed(ec=bytes([0x04])),
        "kbc_stuck": seed(ec=bytes([0x80, 0x11])),
        "mouse_wheel": seed(ec=bytes([0x80, 0x44])),
        "instant_answers": seed(ec=bytes([0x80, 0x55])),
        "mouse_interface_off": seed(ec=bytes([0x80, 0x66])),
        "ec_owns_kbc": seed(ec=bytes([0x80, 0x77, 100])),
        "mouse_reporting_still": seed(ec=bytes([0x80, 0xAA])),
        "mouse_moved_during_the_drain": seed(ec=bytes([0x80, 0xBB]) + struct.pack("<H", 300)),
        "kbc_basic": seed(ec=bytes([0x80, 0xCC])),
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "fuzz-seeds"
    for target, seeds in (("fuzz_image_check", image_check_seeds()), ("fuzz_run", run_seeds()),
                          ("fuzz_read", read_seeds())):
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
