#!/usr/bin/env python3
"""The stack-bound analyser that guards VELMORAK.COM's stack, on small
made-up call graphs: a bound that is too low, or silently ignores what it
cannot bound, would let the stack overrun .bss on a notebook."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "dos"))
import check_com  # noqa: E402
from check_com import CheckError  # noqa: E402

# An objdump listing: f calls g and h, g tail-jumps into k, a loop in h.
LISTING = """
00000100 <f>:
 100:\tcalll  120 <g>
 106:\tcalll  140 <h>
 10c:\tjne    100 <f>
 10e:\tretl

00000120 <g>:
 120:\tje     124 <g+0x4>
 122:\tjmp    160 <k>

00000140 <h>:
 140:\tjmp    140 <h>
 142:\tretl

00000160 <k>:
 160:\tretl
"""


class CallGraph(unittest.TestCase):
    # Tail jumps are calls for the stack; jumps inside a function are not.
    def test_edges_are_direct_calls_and_jumps_into_other_functions(self):
        g = check_com.parse_call_graph(LISTING)
        self.assertEqual(g, {"f": {"g", "h"}, "g": {"k"}, "h": set(), "k": set()})

    # Where an indirect transfer goes is unknown, so no bound holds.
    def test_indirect_call_or_jump_is_refused(self):
        for insn in ["calll  *%eax", "call   *0x10(%ebx)", "jmp    *%ecx"]:
            with self.subTest(insn=insn), self.assertRaises(CheckError):
                check_com.parse_call_graph(f"00000100 <f>:\n 100:\t{insn}\n")


class Bound(unittest.TestCase):
    CASES = [
        # (graph, frames, bound, path)
        ({"a": {"b", "c"}, "b": {"d"}, "c": set(), "d": set()},
         {"a": 10, "b": 20, "c": 25, "d": 8}, 38, ["a", "b", "d"]),
        ({"a": {"b", "c"}, "b": set(), "c": set()},
         {"a": 4, "b": 20, "c": 25}, 29, ["a", "c"]),
        # A compiler clone takes the figure of its own name first, else its origin's.
        ({"a": {"f.constprop.0"}, "f.constprop.0": set()}, {"a": 4, "f": 30}, 34,
         ["a", "f.constprop.0"]),
    ]

    def test_bound_is_the_deepest_frame_sum(self):
        for graph, frames, bound, path in self.CASES:
            with self.subTest(path=path):
                self.assertEqual(check_com.stack_bound(graph, frames, "a"), (bound, path))

    # Recursion has no depth bound; a function without a figure is unknown.
    def test_unboundable_graphs_are_refused(self):
        cases = [
            ({"a": {"b"}, "b": {"a"}}, {"a": 4, "b": 4}),
            ({"a": {"a"}}, {"a": 4}),
            ({"a": {"b"}, "b": set()}, {"a": 4}),
        ]
        for graph, frames in cases:
            with self.subTest(graph=graph), self.assertRaises(CheckError):
                check_com.stack_bound(graph, frames, "a")


class Frames(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".ci", delete=False) as f:
            f.write(text)
        try:
            return check_com.read_frames([f.name])
        finally:
            os.unlink(f.name)

    # Local functions carry their file in the title; a same-named local of
    # another file must not shrink the figure.
    def test_frames_from_call_graph_files(self):
        frames = self.read(
            'node: { title: "_Z1fv" label: "void f()\\nx.cpp:1:6\\n44 bytes (static)" }\n'
            'node: { title: "/s/x.cpp:_ZL1gv" label: "void g()\\nx.cpp:2:6\\n12 bytes '
            '(dynamic,bounded)" }\n'
            'node: { title: "/s/y.cpp:_ZL1gv" label: "void g()\\ny.cpp:2:6\\n8 bytes (static)" }\n')
        self.assertEqual(frames["_Z1fv"], 44)
        self.assertEqual(frames["_ZL1gv"], 12)
        self.assertEqual(frames["_start"], check_com.ASM_FRAMES["_start"])

    # alloca or a variable-length array: the frame itself has no bound.
    def test_unbounded_frame_is_refused(self):
        with self.assertRaises(CheckError):
            self.read('node: { title: "_Z1fv" label: "void f()\\nx.cpp:1:6\\n16 bytes (dynamic)" }')


if __name__ == "__main__":
    unittest.main()
