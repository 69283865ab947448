# Takes DOS's critical-error vector (INT 21h function 35h) and puts back
# (function 25h) what the command tail's first character asks: "0" the
# same segment and offset, "1" DOS's segment with the offset one higher,
# "2" the offset with the segment one higher. Exit status 0.
        .code16
        .text
        .globl _start
_start:
        movb 0x82, %cl
        movw $0x3524, %ax
        int $0x21
        movw %bx, %dx
        cmpb $'1', %cl
        jne 1f
        incw %dx
1:      movw %es, %ax
        cmpb $'2', %cl
        jne 2f
        incw %ax
2:      movw %ax, %ds
        movw $0x2524, %ax
        int $0x21
        movw $0x4C00, %ax
        int $0x21

# The console state block the emulated PC finds in every program it runs
# (platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
