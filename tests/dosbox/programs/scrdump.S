# Writes what the screen shows to SCREEN.BIN in the current directory: the
# 4,000 bytes of the colour text page at B800:0000 (character, attribute,
# row after row), then the cursor as INT 10h function 03h gives it (row,
# column, start line, end line). It prints nothing, so the screen it saves
# is the one the program before it left. Exit status 0, or 1 when the file
# cannot be made or written whole.
        .code16
        .text
        .globl _start
_start:
        movb $0x03, %ah             # cursor of page 0: DH row, DL column,
        xorb %bh, %bh               # CH start line, CL end line
        int $0x10
        movb %dh, cursor
        movb %dl, cursor + 1
        movb %ch, cursor + 2
        movb %cl, cursor + 3

        movw $0xB800, %ax           # the text page into our own segment,
        movw %ax, %ds               # so one write takes it with the cursor
        xorw %si, %si
        pushw %cs
        popw %es
        movw $page, %di
        movw $2000, %cx
        cld
        rep movsw
        pushw %cs
        popw %ds

        movb $0x3C, %ah             # create SCREEN.BIN
        xorw %cx, %cx
        movw $name, %dx
        int $0x21
        jc fail
        movw %ax, %bx
        movb $0x40, %ah             # write the page and the cursor
        movw $4004, %cx
        movw $page, %dx
        int $0x21
        jc fail
        cmpw $4004, %ax
        jne fail
        movb $0x3E, %ah
        int $0x21
        jc fail
        movw $0x4C00, %ax
        int $0x21
fail:
        movw $0x4C01, %ax
        int $0x21

name:   .asciz "SCREEN.BIN"

# The page and the cursor behind the program, in the 64 KB a .COM is given.
        .set page, 0x1000
        .set cursor, page + 4000
