# Stays resident and says, through a file, when a program first waits for
# a key: the first call of INT 16h function 00h, 01h, 10h or 11h after it
# was loaded creates KEYWAIT.TXT in the current directory, then goes on to
# the BIOS. Later calls go straight on. Run it just before the program whose key
# wait the driver must see; it prints nothing.
        .code16
        .text
        .globl _start
_start:
        jmp install

int16:
        testb $0xEE, %ah            # 00h, 01h, 10h or 11h
        jnz 2f
        cmpb $0, %cs:said
        jne 2f
        movb $1, %cs:said
        pushw %ax                   # the caller gets its registers back
        pushw %bx
        pushw %cx
        pushw %dx
        pushw %ds
        pushw %cs
        popw %ds
        movb $0x3C, %ah             # create KEYWAIT.TXT, then close it
        xorw %cx, %cx
        movw $name, %dx
        int $0x21
        jc 3f
        movw %ax, %bx
        movb $0x3E, %ah
        int $0x21
3:      popw %ds
        popw %dx
        popw %cx
        popw %bx
        popw %ax
2:      ljmp *%cs:bios

bios:   .long 0
said:   .byte 0
name:   .asciz "KEYWAIT.TXT"
resident_end:

install:
        movw $0x3516, %ax           # the BIOS's vector, then ours
        int $0x21
        movw %bx, bios
        movw %es, bios + 2
        movw $0x2516, %ax
        movw $int16, %dx
        int $0x21
        movw $0x3100, %ax           # keep the PSP and the hook
        movw $(resident_end - _start + 0x100 + 15) / 16, %dx
        int $0x21
