# Writes "AB" in yellow on blue (1Eh) at the start of row 25 a byte at a
# time (character, then attribute), scrolls the whole screen up one row with
# INT 10h function 06h filling with 1Eh, then stores "C" white on red (4Fh)
# in one word at row 25, column 1, and exits with status 0.
        .code16
        .text
        .globl _start
_start:
        movw $0xB800, %ax
        movw %ax, %es
        movw $3840, %di             # row 25, column 1
        movb $'A', %es:(%di)
        movb $0x1E, %es:1(%di)
        movb $'B', %es:2(%di)
        movb $0x1E, %es:3(%di)
        movw $0x0601, %ax           # one row up
        movb $0x1E, %bh             # the new row's attribute
        xorw %cx, %cx               # upper left: row 0, column 0
        movw $0x184F, %dx           # lower right: row 24, column 79
        int $0x10
        movw $0x4F43, %es:(%di)
        movw $0x4C00, %ax
        int $0x21

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
