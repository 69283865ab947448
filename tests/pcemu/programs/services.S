# Calls one BIOS or DOS service chosen by the first character of the
# command tail, then exits with status 0; or faults, or loops for ever.
# Lets the tests see how the emulated PC stops a program it cannot serve.
        .code16
        .text
        .globl _start
_start:
        movb 0x82, %al              # first character after the tail's blank
        cmpb $'d', %al
        je dos_print
        cmpb $'b', %al
        je disk
        cmpb $'t', %al
        je teletype
        cmpb $'k', %al
        je key_status
        cmpb $'e', %al
        je divide
        cmpb $'l', %al
        je forever
        jmp done
dos_print:                          # INT 21h function 09h: print string
        movb $0x09, %ah
        movw $msg, %dx
        int $0x21
        jmp done
disk:                               # INT 13h: the disk
        movb $0x00, %ah
        int $0x13
        jmp done
teletype:                           # INT 10h function 0Eh: teletype output
        movw $0x0E41, %ax
        int $0x10
        jmp done
key_status:                         # INT 16h function 02h: shift flags
        movb $0x02, %ah
        int $0x16
        jmp done
divide:                             # a CPU exception, not a service
        xorw %bx, %bx
        movw $1, %ax
        divb %bl
        jmp done
forever:                            # never exits: only the bound ends it
        jmp forever
done:
        movw $0x4C00, %ax
        int $0x21
msg:    .ascii "hello$"

# The console state block the emulated PC looks for (as in
# platform/dos/console_block.h): marker, light grey on black, cursor at
# column 1, row 1.
console_block:
        .ascii "VMKCON1\0"
        .byte 7, 0, 1, 1
