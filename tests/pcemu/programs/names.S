# Opens, makes or deletes the file named in the command tail (" o NAME",
# " c NAME", " d NAME") and exits with status 0, or with DOS's error code
# when the call comes back with carry set. Lets the tests see which error
# the emulated DOS gives a name.
        .code16
        .text
        .globl _start
_start:
        movw $0x84, %si             # the name, after " X "
find_end:
        cmpb $0x0D, (%si)
        je ended
        incw %si
        jmp find_end
ended:
        movb $0, (%si)              # ASCIZ
        movw $0x84, %dx
        movb 0x82, %al
        cmpb $'c', %al
        je create
        cmpb $'d', %al
        je delete
        movw $0x3D00, %ax           # INT 21h function 3Dh: open for reading
        int $0x21
        jc failed
        jmp close
create:                             # INT 21h function 3Ch: create
        movb $0x3C, %ah
        xorw %cx, %cx
        int $0x21
        jc failed
close:                              # INT 21h function 3Eh: close
        movw %ax, %bx
        movb $0x3E, %ah
        int $0x21
        jmp done
delete:                             # INT 21h function 41h: delete
        movb $0x41, %ah
        int $0x21
        jc failed
done:
        movw $0x4C00, %ax
        int $0x21
failed:                             # the exit status is the error code in AL
        movb $0x4C, %ah
        int $0x21

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
