# Waits through INT 15h function 86h twice, 1 ms and then 100 ms, and reads
# the BIOS tick count at 0040:006Ch after them. To port E9h it sends 00h
# before the first wait, then after each wait the carry (0 or 1) and AH,
# then the tick count's low byte. Exit status 0.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        movb $0, %al
        outb %al, $PROBE
        movw $0x8600, %ax           # 1 ms: CX:DX = 0:03E8h
        xorw %cx, %cx
        movw $1000, %dx
        int $0x15
        call report
        movw $0x8600, %ax           # 100 ms: CX:DX = 1:86A0h
        movw $1, %cx
        movw $0x86A0, %dx
        int $0x15
        call report
        movw $0x40, %ax
        movw %ax, %es
        movb %es:0x6C, %al
        outb %al, $PROBE
        movw $0x4C00, %ax
        int $0x21

report:                             # the carry, then AH
        pushw %ax
        movb $0, %al
        adcb $0, %al
        outb %al, $PROBE
        popw %ax
        movb %ah, %al
        outb %al, $PROBE
        ret

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
