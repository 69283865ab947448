# Writes a routine into a page of its own image that no code has run from
# yet, calls it, changes the routine's immediate and calls it again; the
# routine sends its immediate to port E9h: 5Ah, then A5h. Then it copies
# the routine to its stack's page, outside the image, and calls it there:
# code outside the image must stop the run before the routine sends
# anything.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        movw $routine, %si
        movw $far_page, %di
        movw $routine_end - routine, %cx
        rep movsb
        call far_page
        movb $0xA5, far_page + 1    # mov al, imm8: the immediate
        call far_page
        movw $routine, %si
        movw $0xFF00, %di           # inside the stack's page, beyond the image
        movw $routine_end - routine, %cx
        rep movsb
        movw $0xFF00, %ax
        call *%ax
        movw $0x4C00, %ax
        int $0x21

routine:
        movb $0x5A, %al
        outb %al, $PROBE
        ret
routine_end:

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1

# Two pages on, so that the routine lands in a page of the image of its own.
        .balign 0x1000
        .fill 0x1000, 1, 0x90
far_page:
        .fill 16, 1, 0xCC
