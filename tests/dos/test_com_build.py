#!/usr/bin/env python3
"""Build tests of a real-mode program: they read the linked ELF file and its
cut .COM, and disassemble objects, but never run a byte of 16-bit code.

Environment: VMK_ELF, VMK_COM (the program), VMK_CORE_OBJECTS (':'-separated
objects that must hold no port or interrupt instruction), VMK_LINKED_OBJECTS
(every object linked, whose .ci files give the frames), VMK_OBJDUMP.
"""

import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "dos"))
import check_com  # noqa: E402
from elf32 import SHF_ALLOC, SHF_EXECINSTR, SHT_NOBITS, SHT_PROGBITS, Elf32  # noqa: E402

ELF = os.environ.get("VMK_ELF", "")
COM = os.environ.get("VMK_COM", "")
def _paths(var):
    return [o for o in os.environ.get(var, "").split(":") if o]


OBJECTS = _paths("VMK_CORE_OBJECTS")
LINKED = _paths("VMK_LINKED_OBJECTS")
OBJDUMP = os.environ.get("VMK_OBJDUMP", "objdump")

# Instructions that reach hardware or the BIOS: port I/O and software
# interrupts (int3/into included: none belongs in this program).
PORT_RE = re.compile(r"^(in|out|ins[bwl]?|outs[bwl]?)\b")
INT_RE = re.compile(r"^(int|int3|into|int1|icebp)\b")
# The one shape of port access that the DOS backend's port_read and
# port_write compile to, inline wherever they are called: one byte through
# AL, at a fixed port or at DX.
BYTE_PORT_RE = re.compile(r"^(?:in\s+(\$0x[0-9a-f]+|\(%dx\)),%al|out\s+%al,(\$0x[0-9a-f]+|\(%dx\)))$")
# The ports the flasher drives (interrupt masks, keyboard controller, EC);
# the backend's wait also reads port 61h's refresh toggle and, with IRQ0
# masked, latches and reads the interval timer's counter 0 (43h, 40h).
CORE_PORTS = {0x21, 0xA1, 0x60, 0x64, 0x62, 0x66}
BACKEND_PORTS = CORE_PORTS | {0x61, 0x40, 0x43}
SERVED_VECTORS = {0x10, 0x15, 0x16, 0x21}
# Where the backend keeps the software interrupts, and which each may raise:
# the start-up and the gate any served one, the millisecond wait its own.
INT_FUNCTIONS = {
    "_start": SERVED_VECTORS,
    "dos_intcall": SERVED_VECTORS,
    "_ZN8velmorak7wait_msEt": {0x15},
}


def disassemble(path):
    """(function, address, instruction text) of every instruction."""
    out = subprocess.run([OBJDUMP, "-d", "-w", "-M", "i8086", "--no-show-raw-insn", path],
                         check=True, capture_output=True, text=True).stdout
    fn = None
    for line in out.splitlines():
        m = check_com.FUNC_RE.match(line)
        if m:
            fn = m.group(1)
            continue
        m = check_com.INSN_RE.match(line)
        if m and fn:
            yield fn, int(m.group(1), 16), m.group(2).strip()


def ci_files():
    return [o[:-2] + ".ci" for o in LINKED if not o.endswith(".S.o")]


def run_link_check(*args):
    """check_com.py, the build's own check, on this program with `args`."""
    cmd = [sys.executable, os.path.join(HERE, "..", "..", "platform", "dos", "check_com.py"),
           "--elf", ELF, "--com", COM, "--objdump", OBJDUMP, *args, *ci_files()]
    return subprocess.run(cmd, capture_output=True, text=True)


def instructions_of(insns, fn):
    return [text for f, _, text in insns if f == fn]


class Program(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.elf = Elf32(ELF)
        with open(COM, "rb") as f:
            cls.com = f.read()
        cls.insns = list(disassemble(ELF))

    def sym(self, name):
        s = self.elf.symbol(name)
        self.assertIsNotNone(s, name)
        return s.value

    def alloc_sections(self):
        return [s for s in self.elf.sections if s.flags & SHF_ALLOC and s.size > 0]


class EntryAndLayout(Program):
    # A .COM is entered at its first byte, loaded at 100h: anything else
    # before _start, or a link at another base, jumps into the weeds.
    def test_entry_point_is_the_start_up_at_100h(self):
        self.assertEqual(self.elf.entry, 0x100)
        self.assertEqual(self.sym("_start"), 0x100)
        text = self.elf.section(".text")
        self.assertEqual(text.addr, 0x100)
        first = self.elf.data[text.offset:text.offset + 16]
        self.assertEqual(self.com[:16], first, "the .COM does not begin with _start")

    # The binary must hold exactly the loaded bytes: code, constants, data in
    # one segment above the PSP, with .bss and the stack after them (never
    # inside the file, never among it), and no section the start-up does not
    # know about (constructors, GOT, unwind tables).
    def test_sections_lie_in_one_segment_in_start_up_order(self):
        known = [".text", ".rodata", ".data", ".bss", ".stack"]
        secs = self.alloc_sections()
        names = [s.name for s in secs]
        self.assertTrue(set(names) <= set(known), f"unexpected sections {names}")
        self.assertEqual(names, [n for n in known if n in names], "sections out of order")
        end = 0x100
        for s in secs:
            self.assertGreaterEqual(s.addr, end, f"{s.name} overlaps the one before it")
            end = s.addr + s.size
        self.assertLessEqual(end, 0xFFF0)
        loaded = [s for s in secs if s.type == SHT_PROGBITS]
        stored = [s for s in secs if s.type == SHT_NOBITS]
        self.assertEqual([s.name for s in stored], [n for n in (".bss", ".stack") if n in names])
        self.assertLess(max(s.addr for s in loaded), min(s.addr for s in stored))
        last = max(loaded, key=lambda s: s.addr)
        self.assertEqual(len(self.com), last.addr + last.size - 0x100)
        for s in loaded:
            self.assertEqual(self.com[s.addr - 0x100:s.addr - 0x100 + s.size],
                             self.elf.data[s.offset:s.offset + s.size], s.name)
        self.assertTrue(all(s.flags & SHF_EXECINSTR == 0 for s in secs if s.name != ".text"))

    # The build keeps the .COM only when the link check passes it; a check
    # that let one byte over its budget through would keep an oversized COM.
    def test_link_check_refuses_a_com_one_byte_over_its_budget(self):
        self.assertEqual(run_link_check("--max-size", str(len(self.com))).returncode, 0)
        over = run_link_check("--max-size", str(len(self.com) - 1))
        self.assertEqual(over.returncode, 1, over.stdout)
        self.assertIn(f"{len(self.com)} bytes, over the budget", over.stderr)


class StartUp(Program):
    # The start-up zeroes [__bss_start, __bss_end): a range that misses part
    # of .bss leaves variables with whatever DOS left in memory.
    def test_bss_zeroing_range_covers_bss(self):
        bss = self.elf.section(".bss")
        start, end = self.sym("__bss_start"), self.sym("__bss_end")
        if bss is not None and bss.size:
            self.assertLessEqual(start, bss.addr)
            self.assertGreaterEqual(end, bss.addr + bss.size)
        self.assertLessEqual(end, self.sym("__stack_bottom"))
        code = instructions_of(self.insns, "_start")
        self.assertIn(f"mov    $0x{start:x},%di", code)
        self.assertIn(f"mov    $0x{end:x},%cx", code)
        self.assertTrue(any(t.startswith("rep stos %al,%es:(%di)") for t in code))

    # g++ -m16 addresses the stack through %esp: the start-up must load all
    # 32 bits, with a top inside the segment, and shrink the program's block
    # no further than that top, or DOS hands the stack out again.
    def test_stack_lies_inside_the_program_block(self):
        top, bottom = self.sym("__stack_top"), self.sym("__stack_bottom")
        paragraphs = self.sym("__program_paragraphs")
        self.assertEqual(top % 16, 0)
        self.assertLessEqual(top, 0xFFF0)
        self.assertGreaterEqual(paragraphs * 16, top)
        self.assertLess((paragraphs - 1) * 16, top, "the block keeps more than it needs")
        code = instructions_of(self.insns, "_start")
        self.assertIn(f"mov    $0x{top:x},%esp", code)
        self.assertIn(f"mov    $0x{paragraphs:x},%bx", code)
        self.assertGreater(top - bottom, 0)

    # The emulated PC finds the console's state by its marker: colours and
    # cursor right behind it, in the file as the program starts.
    def test_console_state_block_starts_with_its_marker(self):
        addr = self.sym("vmk_console")
        data = self.elf.section(".data")
        self.assertTrue(data.addr <= addr < data.addr + data.size)
        block = self.com[addr - 0x100:addr - 0x100 + 12]
        self.assertEqual(block, b"VMKCON1\0" + bytes([7, 0, 1, 1]))


def port_access_fault(text, ports):
    """Why a port instruction is not one byte at one of `ports`, or None."""
    m = BYTE_PORT_RE.match(text)
    if not m:
        return "not a byte access through AL"
    where = m.group(1) or m.group(2)
    if where != "(%dx)" and int(where[1:], 16) not in ports:
        return f"port {where[1:]} is none of the system's"
    return None


class CoreObjects(unittest.TestCase):
    # Interrupt instructions belong to the backend alone, and the core's port
    # accesses are the backend's inline port_read/port_write: one byte at one
    # of the ports the flasher drives. A word access, a string I/O
    # instruction or a stray port would reach the machine without passing
    # the platform contract.
    def test_core_objects_hold_no_interrupt_and_only_byte_port_access(self):
        self.assertTrue(OBJECTS, "no core objects given")
        ports_seen = set()
        for obj in OBJECTS:
            for fn, addr, text in disassemble(obj):
                at = f"{os.path.basename(obj)}: {fn}+{addr:x}: {text}"
                self.assertFalse(INT_RE.match(text), at)
                if PORT_RE.match(text):
                    self.assertIsNone(port_access_fault(text, CORE_PORTS), at)
                    ports_seen.add(text)
        # The EC's status poll is inline in the core, not a call away.
        self.assertIn("in $0x66,%al", {re.sub(r"\s+", " ", t) for t in ports_seen})


class HardwareAccess(Program):
    # Every port instruction of the program moves one byte through AL at a
    # port the system uses: the only shape port_read/port_write give.
    def test_port_instructions_are_byte_accesses_at_known_ports(self):
        for fn, addr, text in self.insns:
            if PORT_RE.match(text):
                self.assertIsNone(port_access_fault(text, BACKEND_PORTS), f"{fn}+{addr:x}: {text}")

    # The emulated PC serves exactly these vectors; any other would fault
    # there and do who knows what on a notebook.
    def test_interrupts_only_in_the_gate_and_only_served_vectors(self):
        seen = set()
        for fn, addr, text in self.insns:
            if INT_RE.match(text):
                self.assertIn(fn, INT_FUNCTIONS, f"{addr:x}: {text}")
                m = re.match(r"int\s+\$0x([0-9a-f]+)$", text)
                self.assertIsNotNone(m, text)
                vector = int(m.group(1), 16)
                self.assertIn(vector, INT_FUNCTIONS[fn], f"{fn}+{addr:x}: {text}")
                seen.add(vector)
        self.assertEqual(seen, SERVED_VECTORS)


class StackBound(Program):
    # The link check passes a program whose deepest call path plus the
    # interrupt reserve fits the stack the start-up sets up, and refuses one
    # byte more; the path it measures runs from the start-up through main,
    # or the bound would leave the program itself out.
    def test_link_check_refuses_a_stack_one_byte_short(self):
        frames = check_com.read_frames(ci_files())
        bound, path = check_com.stack_bound(check_com.call_graph(OBJDUMP, ELF), frames, "_start")
        self.assertEqual(path[:2], ["_start", "main"])
        room = self.sym("__stack_top") - self.sym("__stack_bottom") - bound
        self.assertEqual(run_link_check("--bios-reserve", str(room)).returncode, 0)
        short = run_link_check("--bios-reserve", str(room + 1))
        self.assertEqual(short.returncode, 1, short.stdout)
        self.assertIn("exceeds the", short.stderr)


class CallGraph(unittest.TestCase):
    # A branch to an address that objdump names after an absolute symbol
    # (the linker script's STACK_SIZE is 1000h) is no call: a function that
    # spans 1000h once made the link check refuse VELREAD.COM for a
    # "STACK_SIZE" without a frame. A call into another function still counts.
    def test_only_functions_are_callees(self):
        text = ("00000f80 <_ZN8velmorak3fooEv>:\n"
                "     f94:\tjne    1007 <STACK_SIZE+0x7>\n"
                "     ff9:\tjbe    1000 <STACK_SIZE>\n"
                "    1003:\tcall   1100 <_ZN8velmorak3barEv>\n"
                "    1006:\tret\n"
                "00001100 <_ZN8velmorak3barEv>:\n"
                "    1100:\tret\n")
        self.assertEqual(check_com.parse_call_graph(text),
                         {"_ZN8velmorak3fooEv": {"_ZN8velmorak3barEv"}, "_ZN8velmorak3barEv": set()})


class ReadOnly(Program):
    # A program that only reads the EC's flash carries no code that erases
    # or programs it: the link keeps none of the flash engine's write side.
    def test_no_erase_or_program_routine_is_linked(self):
        names = subprocess.run([OBJDUMP, "-t", ELF], check=True, capture_output=True,
                               text=True).stdout
        for routine in ("SendEraseCmd", "SendProgramCmd", "SpiProgram", "BlockLoop"):
            self.assertNotIn(routine, names)
        # The check sees the routines where they are linked.
        self.assertIn("ReadBackBlock", names)


if __name__ == "__main__":
    unittest.main()
