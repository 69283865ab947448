# Puts its own Ctrl-Break handler in the INT 23h vector, reads a key through
# INT 16h, then asks DOS for the INT 23h vector (function 35h). To port E9h
# it sends the key's character, then 01h when 35h gave back its handler (00h
# else); the handler sends 48h ("H") and returns with IRET, AX kept, so DOS
# runs the call again as it was asked. Exit status 3.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        movw $0x2523, %ax
        movw $handler, %dx
        int $0x21
        movb $0, %ah
        int $0x16
        outb %al, $PROBE
        movw $0x3523, %ax
        int $0x21
        movb $0, %al
        cmpw $handler, %bx
        jne 1f
        movb $1, %al
1:      outb %al, $PROBE
        movw $0x4C03, %ax
        int $0x21

handler:
        pushw %ax
        movb $0x48, %al
        outb %al, $PROBE
        popw %ax
        iret

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
