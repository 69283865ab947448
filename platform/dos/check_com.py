#!/usr/bin/env python3
"""Checks a linked real-mode program before and after it is cut to a .COM:
the entry point, the size budget and the stack bound.

The stack bound is the deepest path of the call graph from the entry point,
each function weighing its frame as g++ reports it (-fcallgraph-info=su,
return address included); the graph's edges are the direct calls and tail
jumps found in the linked program's own disassembly, so calls the compiler
made up (memcpy, memset) count too. An indirect call or jump, recursion, a
frame of unbounded size or a function without a figure fails the check: the
bound would not be a bound.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from elf32 import Elf32  # noqa: E402

# Hand-written routines have no compiler figure; their frames, counted in
# their sources (crt0.S, intcall.S) the way g++ counts: a routine's own
# return address is part of its frame, its callee's is not.
ASM_FRAMES = {"_start": 16, "dos_intcall": 32}

NODE_RE = re.compile(r'node: \{ title: "([^"]+)" label: "(?:[^"\\]|\\.)*?(\d+) bytes \(([a-z,]+)\)"')
INSN_RE = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
FUNC_RE = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
DIRECT_RE = re.compile(r"^(call|j[a-z]+)[lw]?\s+([0-9a-f]+)\s+<([^>]+)>")
INDIRECT_RE = re.compile(r"^(call|jmp)[lw]?\s+\*")


class CheckError(Exception):
    pass


def read_frames(ci_files):
    frames = {}
    for path in ci_files:
        with open(path) as f:
            for m in NODE_RE.finditer(f.read()):
                # Local functions are titled "file:name".
                name = m.group(1).rsplit(":", 1)[-1]
                size, kind = int(m.group(2)), m.group(3)
                if kind == "dynamic":
                    raise CheckError(f"{name}: stack frame of unbounded size ({path})")
                # Same-named local functions of different files: keep the larger.
                frames[name] = max(size, frames.get(name, 0))
    frames.update(ASM_FRAMES)
    return frames


def call_graph(objdump, elf_path):
    """Edges of every function: its direct calls and jumps into other functions."""
    out = subprocess.run([objdump, "-d", "-w", "-M", "i8086", "--no-show-raw-insn", elf_path],
                         check=True, capture_output=True, text=True).stdout
    return parse_call_graph(out)


def parse_call_graph(out):
    """The call graph from `objdump -d -M i8086 --no-show-raw-insn` text."""
    graph = {}
    current = None
    for line in out.splitlines():
        m = FUNC_RE.match(line)
        if m:
            current = m.group(1)
            graph.setdefault(current, set())
            continue
        m = INSN_RE.match(line)
        if not m or current is None:
            continue
        insn = m.group(2).strip()
        if INDIRECT_RE.match(insn):
            raise CheckError(f"{current}: indirect {insn.split()[0]} at {m.group(1)}h, "
                             "its depth cannot be bounded")
        d = DIRECT_RE.match(insn)
        if d and "+" not in d.group(3) and d.group(3) != current:
            graph[current].add(d.group(3))
    # objdump names a target by the nearest symbol at or below it, and that
    # may be an absolute one of the linker script (STACK_SIZE, 1000h): a
    # branch inside a function that spans 1000h reads "jbe 1000
    # <STACK_SIZE>". Only a function is a callee.
    return {fn: {t for t in targets if t in graph} for fn, targets in graph.items()}


def stack_bound(graph, frames, root):
    """Deepest frame sum from `root`, and the path that reaches it."""
    memo = {}

    def walk(fn, active):
        if fn in active:
            raise CheckError("recursion: " + " > ".join(active[active.index(fn):] + [fn]))
        if fn in memo:
            return memo[fn]
        frame = frames.get(fn)
        if frame is None:
            frame = frames.get(fn.split(".")[0])  # a clone (.constprop, .isra, .part)
        if frame is None:
            raise CheckError(f"{fn}: no stack figure (compiled without -fcallgraph-info=su?)")
        best, best_path = 0, []
        for callee in sorted(graph.get(fn, ())):
            depth, path = walk(callee, active + [fn])
            if depth > best:
                best, best_path = depth, path
        memo[fn] = (frame + best, [fn] + best_path)
        return memo[fn]

    return walk(root, [])


def demangled(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                             capture_output=True, text=True).stdout.split("\n")
        return out[:len(names)]
    except (OSError, subprocess.CalledProcessError):
        return names


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--elf", required=True)
    ap.add_argument("--com", help="the cut binary; its size is checked")
    ap.add_argument("--max-size", type=int, default=24576)
    ap.add_argument("--bios-reserve", type=int, default=1024,
                    help="stack bytes kept for the BIOS, DOS and hardware interrupts")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("ci", nargs="*", help="the -fcallgraph-info .ci files of every object")
    args = ap.parse_args()
    name = os.path.basename(args.com or args.elf).removesuffix(".part")
    try:
        elf = Elf32(args.elf)
        start = elf.symbol("_start")
        if elf.entry != 0x100 or start is None or start.value != 0x100:
            raise CheckError(f"entry point at {elf.entry:X}h, not at 100h")
        if args.com:
            size = os.path.getsize(args.com)
            if size > args.max_size:
                raise CheckError(f"{size} bytes, over the budget of {args.max_size}")
            print(f"{name}: {size} bytes of {args.max_size}")
        reserve = elf.symbol("__stack_top").value - elf.symbol("__stack_bottom").value
        bound, path = stack_bound(call_graph(args.objdump, args.elf), read_frames(args.ci),
                                  "_start")
        print(f"{name}: stack bound {bound} bytes + {args.bios_reserve} for interrupts, "
              f"reserve {reserve} bytes; deepest path {' > '.join(demangled(path))}")
        if bound + args.bios_reserve > reserve:
            raise CheckError(f"stack bound {bound} + {args.bios_reserve} exceeds the {reserve}"
                             " bytes the start-up reserves")
    except CheckError as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
