"""The drivers' checks on one state where the PC and the simulator agree
and everything holds: each row of a table changes one thing, and exactly
its check must fail (a check a slip could blind would let a fault of the
flasher pass on QEMU, Bochs or DOSBox). The rows of pcdriver.compare's
checks are here, and every driver's test runs them through its own checks,
which must give them their verdicts too."""

BLANK_ROW = bytes([0x20, 0x07] * 80)


def agreeing_screen(found_pic, after_pic, status):
    """What a PC showed after a run (its "exit", "rows", "cursor", "found"
    and "after" masks) and the simulator's report of the same: row 13
    begins with a yellow "A" on blue, the cursor is at column 1, row 15."""
    rows = [BLANK_ROW] * 25
    rows[12] = bytes([ord("A"), 0x1E]) + BLANK_ROW[2:]
    st = {"exit": status, "rows": rows, "cursor": [14, 0, 0x0B, 0x0C],
          "found": {"pic": found_pic}, "after": {"pic": after_pic}}
    text = [" " * 80 for _ in range(25)]
    text[12] = "A" + " " * 79
    fg = ["7" * 80 for _ in range(25)]
    bg = ["0" * 80 for _ in range(25)]
    fg[12] = "E" + "7" * 79
    bg[12] = "1" + "0" * 79
    sim = {"screen": {"text": text, "fg": fg, "bg": bg},
           "cursor": {"col": 1, "row": 15, "visible": True, "start_line": 0x0B, "end_line": 0x0C},
           "pic": {"master_mask": after_pic[0], "slave_mask": after_pic[1]}}
    return st, sim


def set_in(path, value):
    """A change that sets st's or sim's entry at `path` (["st", "after",
    "pic"]) to `value`."""
    def change(st, sim):
        target = {"st": st, "sim": sim}[path[0]]
        for key in path[1:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


def cell(char, attr):
    def change(st, sim):
        st["rows"][12] = bytes([ord(char), attr]) + BLANK_ROW[2:]
    return change


def row_missing(st, sim):
    rows = st["rows"]
    st["rows"] = {r: row for r, row in (rows.items() if isinstance(rows, dict)
                                        else enumerate(rows)) if r != 12}


def exit_status_other(st, sim):
    st["exit"] += 1


def after_mask(master_bits, slave_bits):
    def change(st, sim):
        master, slave = st["after"]["pic"]
        st["after"]["pic"] = (master ^ master_bits, slave ^ slave_bits)
    return change


# (what changes, the check that must fail alone, or the checks)
COMPARE_ROWS = [
    ("the exit status", exit_status_other, "exit"),
    ("one character", cell("B", 0x1E), "screen"),
    ("one cell's colour", cell("A", 0x1C), "colours"),
    ("a row the PC never sent", row_missing, ["screen", "colours"]),
    ("the cursor one column on", set_in(["st", "cursor"], [14, 1, 0x0B, 0x0C]), "cursor"),
    ("the cursor hidden", set_in(["st", "cursor"], [14, 0, 0x2B, 0x0C]), "cursor"),
    ("the master mask", after_mask(0x02, 0), "masks"),
    ("IRQ12 at the slave", after_mask(0, 0x10), "masks"),
]


def failing(checks, case, st, sim_status, sim):
    return [c[0] for c in checks(case, st, sim_status, sim) if not c[2]]


def each_change_fails_alone(test, checks, agreeing, rows):
    """Runs every row (what, change, case, the checks that must fail: a name
    or a list) from `agreeing(case)` -> (st, status, sim). A change may
    return the simulator's exit status instead of the agreeing one."""
    for what, change, case, expected in rows:
        with test.subTest(what):
            st, status, sim = agreeing(case)
            status = change(st, sim) or status
            test.assertEqual(failing(checks, case, st, status, sim),
                             [expected] if isinstance(expected, str) else expected)


def compare_rows(case):
    """COMPARE_ROWS as rows of each_change_fails_alone, on `case`."""
    return [(what, change, case, check) for what, change, check in COMPARE_ROWS]
