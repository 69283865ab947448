# Checks that the keyboard still reaches a program after the one before
# it ended. It empties the BIOS keyboard buffer (keys typed ahead are not
# the point), creates READY.TXT to say that it waits, and then waits up to
# about 5 s (91 BIOS ticks) for a key. KEY.BIN gets what INT 16h function
# 00h gave (AL, AH), or nothing when no key came. Exit status 0.
        .code16
        .text
        .globl _start
_start:
drain:
        movb $0x01, %ah
        int $0x16
        jz ready
        movb $0x00, %ah
        int $0x16
        jmp drain
ready:
        movw $ready_name, %dx
        call create
        movw %ax, %bx
        movb $0x3E, %ah
        int $0x21

        movw $0x40, %ax
        movw %ax, %es
        movw %es:0x6C, %si          # the tick count at the start
        xorw %cx, %cx               # bytes to write: none yet
wait:
        movb $0x01, %ah
        int $0x16
        jnz got
        movw %es:0x6C, %ax
        subw %si, %ax
        cmpw $91, %ax
        jb wait
        jmp write
got:
        movb $0x00, %ah
        int $0x16
        movw %ax, key
        movw $2, %cx
write:
        pushw %cx
        movw $key_name, %dx
        call create
        movw %ax, %bx
        popw %cx
        movb $0x40, %ah
        movw $key, %dx
        int $0x21
        movb $0x3E, %ah
        int $0x21
        movw $0x4C00, %ax
        int $0x21

create:                             # DX: the name; AX: the handle
        movb $0x3C, %ah
        pushw %cx
        xorw %cx, %cx
        int $0x21
        popw %cx
        jc fail
        ret
fail:
        movw $0x4C01, %ax
        int $0x21

ready_name: .asciz "READY.TXT"
key_name:   .asciz "KEY.BIN"
key:        .word 0
