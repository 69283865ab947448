#!/usr/bin/env python3
"""Mutation run: plausible one-line slips in the core, the invariant
checkers, the DOS build's waits and the simulated devices, each built and
run against the tests in a scratch copy of the tree; a mutant that no test
fails is a survivor, a slip the suite would let through.

    scripts/mutate.py [--scratch DIR] [--jobs N] [--only SUBSTRING] [--list]

The scratch copy (default /tmp/velmorak-mutants) is made from the files git
knows, configured once and built; each mutant changes one line of one file
there (the text `old`, which must occur exactly once, becomes `new`),
rebuilds what that needs, runs the tests (ctest, stopping at the first
failure, every test bounded by a timeout) and puts the line back. A
mutant that does not build is counted apart ("stillborn"), neither killed
nor surviving. The results, one line each, go to DIR/results.tsv; the
summary gives killed/total per area and names every survivor.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

# Tests left out of every mutant's run: the header-change test builds a copy
# of its own (minutes, and no mutant's business), the format and include
# checks look at the text only, and the QEMU and Bochs cases boot a PC each
# (seconds apiece) to run the same VELMORAK.COM the emulated PC runs.
SKIP = ("dos_header_change_relinks_com|format_check|include_check_flags|include_direction|"
        "realpc_")

# (area, file, [(old, new), ...]): each a slip a developer could make on a
# line of that file. MUTANTS lists them one by one, (area, file, old, new).
SLIPS = [
    # ---------------------------------------------------------------- core: ports and bytes
    ("core", "ec/ports.h", [
        ("KBC_CMD_DISABLE_KBD_IF = 0xAD", "KBC_CMD_DISABLE_KBD_IF = 0xA5"),
        ("KBC_CMD_ENABLE_KBD_IF = 0xAE", "KBC_CMD_ENABLE_KBD_IF = 0xAF"),
        ("KBC_CMD_DISABLE_AUX_IF = 0xA7", "KBC_CMD_DISABLE_AUX_IF = 0xA8"),
        ("KBC_CMD_WRITE_AUX = 0xD4", "KBC_CMD_WRITE_AUX = 0xD3"),
        ("DEV_DISABLE = 0xF5", "DEV_DISABLE = 0xF6"),
        ("DEV_ENABLE = 0xF4", "DEV_ENABLE = 0xF5"),
        ("IRQ12_MASK = 0x10", "IRQ12_MASK = 0x20"),
        ("STATUS_AUXB = 0x20", "STATUS_AUXB = 0x10"),
        ("CMD_GET_PROJECT = 0x92", "CMD_GET_PROJECT = 0x29"),
        ("CMD_FLASH_EXIT = 0xFE", "CMD_FLASH_EXIT = 0xFF"),
        ("SPI_MAKER_SST = 0xBF", "SPI_MAKER_SST = 0xBE"),
        ("EC_IBF_POLL_LIMIT = 16000000UL", "EC_IBF_POLL_LIMIT = 15000000UL"),
        ("KBC_HOLD_POLLS = 100", "KBC_HOLD_POLLS = 99"),
        ("KBC_HOLD_POLLS = 100", "KBC_HOLD_POLLS = 1000"),
        ("KBC_MOUSE_DRAIN_MAX = 256", "KBC_MOUSE_DRAIN_MAX = 3"),
        ("KBC_MOUSE_DRAIN_MAX = 256", "KBC_MOUSE_DRAIN_MAX = 16"),
        ("KBC_REPLY_POLLS = 10000", "KBC_REPLY_POLLS = 1000"),
        ("KBC_CMD_PAUSES = 20000", "KBC_CMD_PAUSES = 2000"),
        ("EC_REPLY_TAIL_PAUSES = 20", "EC_REPLY_TAIL_PAUSES = 2"),
        ("EC_READ_PAUSES = 3000", "EC_READ_PAUSES = 300"),
    ]),
    # ---------------------------------------------------------------- core: the keyboard controller
    ("core", "ec/kbc.cpp", [
        ("            if (!(port_read(KBC_CMD_PORT) & STATUS_IBF)) return 1;\n            wait_ms(1);\n",
         "            if (!(port_read(KBC_CMD_PORT) & STATUS_IBF)) return 1;\n"),
        ("        if (count > KBC_CMD_PAUSES) break;", "        if (count >= KBC_CMD_PAUSES) break;"),
        ("if ((port_read(KBC_CMD_PORT) & bits) != bits) return;",
         "if (!(port_read(KBC_CMD_PORT) & bits)) return;"),
        ("        InputEmptySoon();\n    }\n    DrainMouseBytes();", "    }\n    DrainMouseBytes();"),
        ("        if (OBFEmpty()) port_write(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);",
         "        port_write(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);"),
        ("        ReplyWait(0, KBC_REPLY_POLLS);\n        return;",
         "        if (ReplyWait(0, KBC_REPLY_POLLS) >= 0) return;"),
        ("        if (st & STATUS_OBF) {\n            port_read(KBC_DATA_PORT);\n            if (st & STATUS_AUXB) return;",
         "        if (st & STATUS_OBF) {\n            if (st & STATUS_AUXB) return;"),
        ("            if ((st & STATUS_AUXB) == from) return b;", "            return b;"),
    ]),
    # ---------------------------------------------------------------- core: masks and the EC
    ("core", "ec/pic.cpp", [
        ("read_mask(PIC1_MASK_PORT) & (uint8_t)~IRQ1_MASK", "read_mask(PIC1_MASK_PORT) & (uint8_t)~0x03"),
        ("port_write(PIC2_MASK_PORT, mask | IRQ12_MASK);", "port_write(PIC2_MASK_PORT, IRQ12_MASK);"),
    ]),
    ("core", "ec/ec_port.cpp", [
        ("        if (count > EC_READ_PAUSES) {", "        if (count >= EC_READ_PAUSES) {"),
        ("            EcSilent = 1;\n", ""),
        ("    if (EcSilent) return;\n    uint16_t count", "    uint16_t count"),
        ("    for (uint16_t n = 0; n < EC_DRAIN_MAX; ++n) {", "    for (uint16_t n = 0; n < 1; ++n) {"),
        ("        if (!(port_read(EC_CMD_PORT) & STATUS_OBF)) break;\n        port_read(EC_DATA_PORT);",
         "        port_read(EC_DATA_PORT);"),
        ("    EcSilent = 0;\n    port_write(EC_CMD_PORT", "    port_write(EC_CMD_PORT"),
        ("            if (++pauses > EC_REPLY_TAIL_PAUSES) return;", "            if (++pauses > EC_REPLY_TAIL_PAUSES) break;"),
        ("    if (EcHung || EcSilent) return;\n    for", "    for"),
        ("        if (port_read(EC_DATA_PORT) == EC_REPLY_END) return;", "        port_read(EC_DATA_PORT);"),
        ("    for (uint16_t n = 0; n < EC_IDENTITY_MAX; ++n) {", "    for (uint16_t n = 0; n <= EC_IDENTITY_MAX; ++n) {"),
    ]),
    ("core", "ec/host.h", [
        ("    if (!(port_poll(EC_CMD_PORT, STATUS_IBF, EC_IBF_POLL_LIMIT - 1) & STATUS_IBF)) return 1;",
         "    if (!(port_poll(EC_CMD_PORT, STATUS_IBF, EC_IBF_POLL_LIMIT) & STATUS_IBF)) return 1;"),
        ("    EcHung = 1;\n    return 0;", "    return 0;"),
        ("    if (!EcHung && !(port_read(EC_CMD_PORT) & STATUS_OBF)) AwaitEcOutput();",
         "    if (!(port_read(EC_CMD_PORT) & STATUS_OBF)) AwaitEcOutput();"),
    ]),
    ("core", "ec/flash_seq.cpp", [
        ("    sendcmd(blocknum & 0xFF);\n    sendcmd(0x00);\n    sendcmd(0x00);\n}\n\nvoid SendProgramCmd",
         "    sendcmd(blocknum & 0x7F);\n    sendcmd(0x00);\n    sendcmd(0x00);\n}\n\nvoid SendProgramCmd"),
    ]),
    # ---------------------------------------------------------------- core: flash engine and run
    ("core", "flash/block_loop.cpp", [
        ("const int16_t ATTEMPT_LIMIT = 10;", "const int16_t ATTEMPT_LIMIT = 11;"),
        ("const uint32_t COUNT_LIMIT = 0xFFFF;", "const uint32_t COUNT_LIMIT = 0x10000;"),
        ("        ++ProgNum;\n        SendEraseCmd(blocknum);", "        ++ProgNum;"),
        ("    return (len < want1 || len2 < want2) ? 1 : 0;", "    return (len < want1 && len2 < want2) ? 1 : 0;"),
        ("        if (len < HALF_SIZE && blocknum > 0) break;", "        if (len < HALF_SIZE) break;"),
        ("            if (!WriteBlock()) fg = 1;", "            WriteBlock();"),
    ]),
    # No slip on CountAfter's early return (the min after it gives the same
    # count) nor on the bar's last-column guard (a Block's 74 cells end in
    # column 77, so the guard never holds xx back).
    ("core", "flash/program.cpp", [
        ("        if (far_get(half, k2) != BLANK_BYTE) return 1;", "        if (far_get(half, k2) == 0x00) return 1;"),
        ("    return count < filesize ? count : filesize;", "    return count;"),
        ("            k3 = 1;\n            fg = 1;", "            k3 = 1;"),
        ("    if (EcHung || EcSilent) k3 = 1;", "    if (EcHung) k3 = 1;"),
    ]),
    ("core", "flash/session.cpp", [
        ("const uint16_t KBC_SETTLE_MS = 100;", "const uint16_t KBC_SETTLE_MS = 10;"),
        ("    port_read(KBC_DATA_PORT);\n    wait_ms(KBC_SETTLE_MS);", "    wait_ms(KBC_SETTLE_MS);"),
        ("    if (mskbdfg == 0) DisableMouse();", "    DisableMouse();"),
        ("const uint16_t DRAIN_PASSES = 10;", "const uint16_t DRAIN_PASSES = 9;"),
        ("    EnableKbd();\n    DrainMouseBytes();\n    RestoreIrq12();\n    EnableIrq1();",
         "    EnableIrq1();\n    EnableKbd();\n    DrainMouseBytes();\n    RestoreIrq12();"),
        ("    DrainMouseBytes();\n    RestoreIrq12();", "    RestoreIrq12();"),
    ]),
    ("core", "run/flash_run.cpp", [
        ("    if (EcHung || EcSilent)\n", "    if (EcHung)\n"),
    ]),
    ("core", "run/image_check.cpp", [
        ("    return stream_length(fi, fl) && fl > IMAGE_MAX;", "    return stream_length(fi, fl) && fl >= IMAGE_MAX;"),
    ]),
    ("core", "run/main.cpp", [
        ("    if (argc < 2) {", "    if (argc < 1) {"),
    ]),
    # ---------------------------------------------------------------- checkers
    # No slip on the hidden-cursor check nor on the held-byte check after
    # the run: a hidden cursor's start line has bit 5 set, so the shape
    # check names the same invariant; a byte held in the controller keeps
    # the key struck after it from the BIOS, so the key check names it.
    ("checkers", "tests/invariants/invariants.cpp", [
        ("if (con_.col() != 1 || con_.row() != 15)", "if (con_.col() != 1 && con_.row() != 15)"),
        ("if (con_.start_line() != 0x0B || con_.end_line() != 0x0C)", "if (con_.start_line() != 0x0B && con_.end_line() != 0x0C)"),
        ("!attr_at(con_, 4, 13, kError.size(), attr(12, 1))", "!attr_at(con_, 4, 13, kError.size(), attr(14, 1))"),
        ("if (e == 1 && (!error || !attr_at(", "if (e == 1 && (!error && !attr_at("),
        ("        if (con_.scrolls() != 0)", "        if (con_.scrolls() > 1)"),
        ("            if (op.key_waits_before > 0 && !(masked_once && !masked))", "            if (op.key_waits_before > 0 && !masked_once)"),
        ("        if (t_.trailing_key_waits() > 0) fail(3,", "        if (t_.trailing_key_waits() > 1) fail(3,"),
        ("        if (took > bound)", "        if (took > 2 * bound)"),
        ("        if (con_.fg() != 7 || con_.bg() != 0)", "        if (con_.fg() != 7 && con_.bg() != 0)"),
        ("        if (con_.row25_writes() != 0)", "        if (con_.row25_writes() > 1)"),
        ("            if (op.port == 0x61 && !op.write && toggle_ok) continue;", "            if (op.port == 0x61 && toggle_ok) continue;"),
        ("        if (kbc_.disable_if != 0) fail(2, \"exit status 2 but ADh was sent\");", ""),
        ("        if (m_.pic_slave_mask() != slave)", "        if (m_.pic_slave_mask() != slave && false)"),
        ("        for (const std::string& e : m_.guest_errors()) fail(9,", "        for (const std::string& e : std::vector<std::string>{}) fail(9,"),
    ]),
    ("checkers", "tests/invariants/time_bound.cpp", [
        ("    return total + total / 50 + 1'000'000;", "    return 2 * (total + total / 50 + 1'000'000);"),
        ("    return std::min<uint64_t>(kMaxAttempts, uint64_t(cfg.verify_fail) + 1);", "    return kMaxAttempts;"),
        ("    return us <= kAccessUs ? 0 : (us - kAccessUs + 999) / 1000;", "    return us / 1000 + 2;"),
        ("constexpr uint64_t kPauseUs = 1954;", "constexpr uint64_t kPauseUs = 3908;"),
        ("    const uint64_t obf = cfg.kbc_stuck ? polls_us(kIbfPolls) : polls_us(3);", "    const uint64_t obf = polls_us(kIbfPolls);"),
        ("    const uint64_t reply_kbd = kbd_quiet ? polls_us(kReplyPolls) : polls_us(6);", "    const uint64_t reply_kbd = polls_us(kReplyPolls);"),
    ]),
    ("checkers", "sim/ec.cpp", [
        ("        guest_error(is_cmd ? \"ec-ibf-cmd\" : \"ec-ibf-data\", true,", "        if (is_cmd) guest_error(\"ec-ibf-cmd\", true,"),
        ("                    is_cmd ? PORT_EC_CMD : PORT_EC_DATA, v,", "                    PORT_EC_CMD, v,"),
    ]),
    ("checkers", "tests/invariants/port_trace.cpp", [
        ("r_.port(us, is_write, port, value);", "if (port != 0x61) r_.port(us, is_write, port, value);"),
    ]),
    # ---------------------------------------------------------------- the DOS build's waits and files
    ("dos", "platform/dos/bios.cpp", [
        ("    uint32_t want = (uint32_t)ms * TOGGLES_PER_MS + 1;", "    uint32_t want = (uint32_t)ms * TOGGLES_PER_MS;"),
        ("            --want;\n            still = 0;", "            --want;"),
        ("        wait_refused = true;", ""),
        ("const uint16_t TOGGLES_PER_MS = 67;", "const uint16_t TOGGLES_PER_MS = 66;"),
        ("    if (us < TICK_US && wait_toggles(ms)) return;", "    if (us <= TICK_US * 2 && wait_toggles(ms)) return;"),
        ("    wait_ticks((us + TICK_US - 1) / TICK_US);", "    wait_ticks(us / TICK_US);"),
        ("    for (uint32_t changes = 0; changes <= ticks;) {", "    for (uint32_t changes = 0; changes < ticks;) {"),
        ("        if (bios_wait_us((uint32_t)ms * 1000u)) return;", "        if (bios_wait_us((uint32_t)ms * 1024u)) return;"),
        ("    if (!wait_refused && clock_blocked == 0) {", "    if (!wait_refused) {"),
        ("    uint8_t line = port == PIC1_MASK ? CASCADE_LINE : CLOCK_LINE;",
         "    uint8_t line = port == PIC1_MASK ? CLOCK_LINE : CASCADE_LINE;"),
        ("    if (port == PIC1_MASK) tick_stopped = mask & TIMER_LINE;", ""),
        ("    if (tick_stopped) return wait_timer(ms);", ""),
        ("        by_one |= (uint8_t)now & 1;", "        by_one = 1;"),
        ("            left = TIMER_COUNTS_PER_MS;\n            --ms;", "            --ms;"),
    ]),
    ("dos", "platform/dos/files.cpp", [
        ("const uint16_t IOCTL_DEVICE = 0x0080;", "const uint16_t IOCTL_DEVICE = 0x8000;"),
        ("    return !int_ok(r) || (r.dx & IOCTL_DEVICE) != 0;", "    return (r.dx & IOCTL_DEVICE) != 0;"),
        ("    pos = (uint32_t)r.dx << 16 | r.ax;", "    pos = r.ax;"),
        ("    failed_reads |= handle_bit(s);", ""),
        ("    return dos_seek(s, SEEK_END, length) && dos_seek(s, SEEK_START, start);",
         "    return dos_seek(s, SEEK_END, length);"),
        ("    set_vector(dos_critical[1], dos_critical[0]);", "    set_vector(dos_critical[0], dos_critical[1]);"),
        ("    dos_critical[1] = r.es;", "    dos_critical[1] = r.ds;"),
    ]),
    ("dos", "platform/dos/crt0.S", [
        ("        movl    %ebx, %fs:BREAK_VECTOR\n", ""),
        ("        movw    $break_go_on, %fs:BREAK_VECTOR\n", ""),
    ]),
    ("dos", "platform/sim/backend.cpp", [
        ("    length = pos > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);", "    length = static_cast<uint32_t>(pos);"),
    ]),
    ("dos", "tools/pcemu/dos.cpp", [
        ("        at = pos > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(pos);", "        at = uint32_t(pos);"),
        ("    base = base.substr(0, base.find('.'));", ""),
    ]),
    # ---------------------------------------------------------------- the simulated devices
    ("sim", "sim/impl.h", [
        ("constexpr uint8_t KBC_KBD_IF_OFF = 0xAD;", "constexpr uint8_t KBC_KBD_IF_OFF = 0xA5;"),
        ("constexpr uint8_t DEV_DISABLE = 0xF5;", "constexpr uint8_t DEV_DISABLE = 0xF7;"),
        ("constexpr uint8_t EC_FLASH_EXIT = 0xFE;", "constexpr uint8_t EC_FLASH_EXIT = 0xFF;"),
        ("constexpr uint64_t KBC_IBF_US = 50;", "constexpr uint64_t KBC_IBF_US = 5;"),
    ]),
]

MUTANTS = [(area, rel, old, new) for area, rel, slips in SLIPS for old, new in slips]


def run(cmd, cwd=None, timeout=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"") if isinstance(e.stdout, bytes) else (e.stdout or "")
        return -1, str(out) + "\n(timed out)"


def prepare(scratch, jobs):
    src = os.path.join(scratch, "src")
    build = os.path.join(scratch, "build")
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True,
                           check=True).stdout.decode().split("\0")
    # The tracked files as the working tree holds them (uncommitted work
    # counts). The build tree is kept between runs, so a file is written
    # only when its text changed, and then with a fresh time: a copy that
    # kept the original's time could be older than an object built from
    # the text before, and would not be rebuilt.
    for rel in filter(None, files):
        dst = os.path.join(src, rel)
        with open(os.path.join(ROOT, rel), "rb") as f:
            data = f.read()
        if os.path.exists(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        shutil.copymode(os.path.join(ROOT, rel), dst)
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        rc, out = run(["cmake", "-S", src, "-B", build, "-G", "Ninja",
                       "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVELMORAK_WERROR=OFF"])
        if rc != 0:
            sys.exit("configure failed:\n" + out)
    rc, out = run(["cmake", "--build", build, "-j", str(jobs)])
    if rc != 0:
        sys.exit("the unmutated tree does not build:\n" + out[-4000:])
    rc, out = run(["ctest", "--test-dir", build, "-j", str(jobs), "-E", SKIP, "--timeout", "300"])
    if rc != 0:
        sys.exit("the unmutated tree fails its tests:\n" + out[-4000:])
    return src, build


def failed_tests(build):
    """The tests the last ctest run failed, from its own list of them."""
    path = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    try:
        with open(path, encoding="utf-8") as f:
            return [line.strip().split(":", 1)[-1] for line in f if line.strip()]
    except OSError:
        return []


def try_mutant(src, build, jobs, m):
    area, rel, old, new = m
    path = os.path.join(src, rel)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    n = text.count(old)
    if n != 1:
        return "unmatched", f"{n} matches"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new))
    try:
        rc, out = run(["cmake", "--build", build, "-j", str(jobs)], timeout=900)
        if rc != 0:
            return "stillborn", ""
        stale = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
        if os.path.exists(stale):
            os.remove(stale)
        rc, out = run(["ctest", "--test-dir", build, "-j", str(jobs), "-E", SKIP,
                       "--timeout", "120", "--stop-on-failure"], timeout=1800)
        if rc == 0:
            return "survived", ""
        failed = failed_tests(build)
        return "killed", failed[0] if failed else "(ctest failed)"
    finally:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--scratch", default="/tmp/velmorak-mutants")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--only", help="run only the mutants whose file or text holds this")
    ap.add_argument("--pick", help="run only these mutants, by their numbers in --list (1,5,9)")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = ap.parse_args()

    mutants = [m for m in MUTANTS
               if not args.only or any(args.only in part for part in m)]
    if args.pick:
        mutants = [mutants[int(n) - 1] for n in args.pick.split(",") if n]
    if args.list:
        for i, (area, rel, old, new) in enumerate(mutants, 1):
            print(f"{i:3} {area:8} {rel}: {old.splitlines()[0]!r} -> {new.splitlines()[0] if new else ''!r}")
        return 0
    os.makedirs(args.scratch, exist_ok=True)
    src, build = prepare(args.scratch, args.jobs)
    results = []
    with open(os.path.join(args.scratch, "results.tsv"), "w", encoding="utf-8") as log:
        for i, m in enumerate(mutants, 1):
            t0 = time.time()
            verdict, detail = try_mutant(src, build, args.jobs, m)
            results.append((m, verdict, detail))
            line = f"{i}\t{m[0]}\t{m[1]}\t{m[2].splitlines()[0].strip()}\t{verdict}\t{detail}"
            log.write(line + "\n")
            log.flush()
            print(f"[{i}/{len(mutants)}] {verdict:9} {time.time() - t0:5.0f} s  {m[1]}: "
                  f"{m[2].splitlines()[0].strip()} {('-> ' + detail) if detail else ''}", flush=True)
    # Put the last rebuild back to the unmutated tree.
    run(["cmake", "--build", build, "-j", str(args.jobs)])

    by_area = collections.OrderedDict()
    for m, verdict, _ in results:
        a = by_area.setdefault(m[0], collections.Counter())
        a[verdict] += 1
    print("\narea      killed/total (stillborn, unmatched left out)")
    for area, c in by_area.items():
        total = c["killed"] + c["survived"]
        print(f"{area:9} {c['killed']}/{total}" +
              (f"  ({c['stillborn']} stillborn)" if c["stillborn"] else "") +
              (f"  ({c['unmatched']} unmatched)" if c["unmatched"] else ""))
    survivors = [m for m, v, _ in results if v == "survived"]
    for m in survivors:
        print(f"survivor: {m[1]}: {m[2].splitlines()[0].strip()!r} -> {m[3].splitlines()[0].strip() if m[3] else '(line removed)'!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
