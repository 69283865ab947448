# Reads the BIOS tick count at 0040:006Ch while IRQ0 is masked and after it
# is let through again. To port E9h it sends the count's low byte: at the
# start; after 196,608 reads of port 61h (1 us each) with IRQ0 masked at the
# master (B9h); right after IRQ0 is let through (B8h); after as many reads
# again. Then it masks IRQ0 once more and waits for the count to change,
# which it never does.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        movw $0x40, %ax
        movw %ax, %es
        call report
        movb $0xB9, %al             # IRQ0 masked
        outb %al, $0x21
        call spin
        call report
        movb $0xB8, %al             # IRQ0 let through
        outb %al, $0x21
        call report
        call spin
        call report
        movb $0xB9, %al
        outb %al, $0x21
        movb %es:0x6C, %bl
wait:   cmpb %es:0x6C, %bl
        je wait
        movw $0x4C00, %ax
        int $0x21

report:                             # the tick count's low byte
        movb %es:0x6C, %al
        outb %al, $PROBE
        ret

spin:                               # 3 x 65,536 reads of port 61h
        movw $3, %dx
1:      xorw %cx, %cx
2:      inb $0x61, %al
        loop 2b
        decw %dx
        jnz 1b
        ret

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
