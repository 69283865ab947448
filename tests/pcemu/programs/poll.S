# Status polls of the shape the emulated PC may run in the host: IN AL, TEST
# AL with a mask, LOOPNZ back to the IN. On a notebook without its EC port
# 66h reads FFh, so a poll for a bit of it runs its counter out; port 64h's
# output-buffer bit is clear with nothing waiting, so a poll for it ends on
# its first read. After each poll it sends ECX to port E9h, low byte first,
# and the last byte read. Exit status 0.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        movl $1000, %ecx            # 1,000 reads, ECX runs out
1:      inb $0x66, %al
        testb $0x02, %al
        addr32 loopnz 1b
        call report

        movl $0xABCD012C, %ecx      # CX 300: 300 reads, ECX's upper half kept
        movw $0x66, %dx
2:      inb %dx, %al
        testb $0x80, %al
        loopnz 2b
        call report

        movl $1, %ecx               # one read: the counter ends it at once
3:      inb $0x66, %al
        testb $0x01, %al
        addr32 loopnz 3b
        call report

        movl $5000, %ecx            # the mask ends it at the first read
4:      inb $0x64, %al
        testb $0x01, %al
        addr32 loopnz 4b
        call report

        movl $70000, %ecx           # 70,000 reads, more than CX could count
5:      inb $0x66, %al
        testb $0x40, %al
        addr32 loopnz 5b
        call report

        movw $0x4C00, %ax
        int $0x21

report:                             # ECX, low byte first, then AL
        pushl %eax
        movl %ecx, %eax
        movw $4, %bx
6:      outb %al, $PROBE
        shrl $8, %eax
        decw %bx
        jnz 6b
        popl %eax
        outb %al, $PROBE
        ret

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
