# Sets the interrupt masks for the case, by the first character of its
# command tail: "+" masks IRQ0 at the master (21h bit 0) and IRQ8 at the
# slave (A1h bit 0), "-" lets IRQ0 through again (after the program and
# STATE.COM, for the programs that count the BIOS's ticks). It prints
# nothing. Exit status 0, or 1 for any other tail.
        .code16
        .text
        .globl _start
_start:
        movw $0x81, %si             # the tail: blanks, then the sign
skip:
        cmpb $' ', (%si)
        jne 1f
        incw %si
        jmp skip
1:      cmpb $'+', (%si)
        je mask
        cmpb $'-', (%si)
        je unmask
        movw $0x4C01, %ax
        int $0x21
mask:
        inb $0x21, %al
        orb $0x01, %al
        outb %al, $0x21
        inb $0xA1, %al
        orb $0x01, %al
        outb %al, $0xA1
        jmp done
unmask:
        inb $0x21, %al
        andb $0xFE, %al
        outb %al, $0x21
done:
        movw $0x4C00, %ax
        int $0x21
