# Saves what a program leaves of the machine to the file named in its
# command tail (STATE FOUND.BIN, STATE AFTER.BIN): the interrupt masks of
# the two controllers (ports 21h and A1h), the critical-error vector (INT
# 24h, offset then segment), the Ctrl-Break vector (INT 23h, the same) and
# what the EC's port pair reads (62h, then 66h), 12 bytes. It prints
# nothing. Exit status
# 0, or 1 when the tail names no file or the file cannot be written.
        .code16
        .text
        .globl _start
_start:
        inb $0x21, %al
        movb %al, state
        inb $0xA1, %al
        movb %al, state + 1
        movw $0x3524, %ax           # ES:BX
        int $0x21
        movw %bx, state + 2
        movw %es, state + 4
        movw $0x3523, %ax
        int $0x21
        movw %bx, state + 6
        movw %es, state + 8
        inb $0x62, %al
        movb %al, state + 10
        inb $0x66, %al
        movb %al, state + 11

        movw $0x81, %si             # the tail: blanks, the name, CR
skip:
        cmpb $' ', (%si)
        jne 1f
        incw %si
        jmp skip
1:      movw %si, %dx
        cmpb $0x0D, (%si)
        je fail
end:
        cmpb $' ', (%si)
        je 2f
        cmpb $0x0D, (%si)
        je 2f
        incw %si
        jmp end
2:      movb $0, (%si)

        movb $0x3C, %ah
        xorw %cx, %cx
        int $0x21
        jc fail
        movw %ax, %bx
        movb $0x40, %ah
        movw $12, %cx
        movw $state, %dx
        int $0x21
        jc fail
        cmpw $12, %ax
        jne fail
        movb $0x3E, %ah
        int $0x21
        movw $0x4C00, %ax
        int $0x21
fail:
        movw $0x4C01, %ax
        int $0x21

state:  .skip 12
