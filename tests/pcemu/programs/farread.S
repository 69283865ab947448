# Shrinks its own block, allocates a block of its own, opens the file named
# by the command tail and reads it into the new block at offset 10h with DS
# pointing there; then sends the block's first byte (which nobody wrote),
# the count and every byte read, from that segment, to port E9h; a read
# that fails sends FFh and its error code instead. Exit status: 0, or 1 to 4 for the step that failed.
        .code16
        .text
        .globl _start
        .set PROBE, 0xE9
_start:
        # the file name: the tail after its blank, ended at the CR
        movzbw 0x80, %bx
        movb $0, 0x81(%bx)
        # keep 4 KB for the program
        movb $0x4A, %ah
        movw $0x100, %bx
        int $0x21
        jc fail1
        # 256 bytes elsewhere
        movb $0x48, %ah
        movw $0x10, %bx
        int $0x21
        jc fail2
        movw %ax, %bp               # the block's segment
        movw $0x3D00, %ax
        movw $0x82, %dx
        int $0x21
        jc fail3
        movw %ax, %bx               # the handle
        push %ds
        movw %bp, %ds
        movb $0x3F, %ah
        movw $0xF0, %cx
        movw $0x10, %dx
        int $0x21
        pop %ds
        jc 3f
        movw %ax, %cx
        push %ds
        movw %bp, %ds
        movb 0, %al                 # the block's first byte
        outb %al, $PROBE
        movb %cl, %al
        pop %ds
        outb %al, $PROBE            # the count
        jcxz 2f
        push %ds
        movw %bp, %ds
        movw $0x10, %si
1:      lodsb
        outb %al, $PROBE
        loop 1b
        pop %ds
2:      movb $0x3E, %ah             # close
        int $0x21
        movb $0, %al
        jmp done
3:      push %ax                    # a failed read: FFh, then its error code
        movb $0xFF, %al
        outb %al, $PROBE
        pop %ax
        outb %al, $PROBE
        movb $0x3E, %ah             # close: BX still holds the handle
        int $0x21
        movb $4, %al
        jmp done
fail1:  movb $1, %al
        jmp done
fail2:  movb $2, %al
        jmp done
fail3:  movb $3, %al
done:
        movb $0x4C, %ah
        int $0x21

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
