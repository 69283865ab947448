# The interrupt gate: the one routine that raises the BIOS and DOS software
# interrupts for the backend (the start-up raises its own two in crt0.S).
#
#   extern "C" void dos_intcall(uint8_t vector, IntRegs* regs);
#
# Called the way g++ -m16 calls: 32-bit pushes, `calll`, arguments at 8(%ebp)
# and 12(%ebp) once %ebp is set up. The block's registers go in, the
# interrupt is raised, and AX BX CX DX SI DI DS ES and FLAGS come back into
# the block. %ebx %esi %edi %ebp, DS and ES are the caller's again on return,
# and the direction flag is clear, as the compiler expects.
#
# Stack: 4 (return) + 4 (%ebp) + 12 (%ebx %esi %edi) + 4 (DS ES) + 8 (results)
# = 32 bytes, plus what the interrupt itself takes (6 bytes of CPU frame and
# the BIOS's own use, covered by the reserve the start-up keeps beyond the
# program's bound).

        .code16
        .equ    R_AX, 0
        .equ    R_BX, 2
        .equ    R_CX, 4
        .equ    R_DX, 6
        .equ    R_SI, 8
        .equ    R_DI, 10
        .equ    R_DS, 12
        .equ    R_ES, 14
        .equ    R_FLAGS, 16

        .section .text.dos_intcall, "ax", @progbits
        .globl  dos_intcall
        .type   dos_intcall, @function
dos_intcall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds                     # -14(%ebp): the program's DS
        pushw   %es

        # ---------------------------------------------------------- load
        movl    12(%ebp), %esi
        movw    R_AX(%esi), %ax
        movw    R_BX(%esi), %bx
        movw    R_CX(%esi), %cx
        movw    R_DX(%esi), %dx
        movzwl  R_DI(%esi), %edi
        movw    R_ES(%esi), %es
        pushw   R_DS(%esi)
        movzwl  R_SI(%esi), %esi
        popw    %ds

        # ---------------------------------------------------------- raise
        # The vector stays on the stack (SS-relative through %ebp), so every
        # general register can carry an argument.
        cmpb    $0x10, 8(%ebp)
        je      .Lint10
        cmpb    $0x15, 8(%ebp)
        je      .Lint15
        cmpb    $0x16, 8(%ebp)
        je      .Lint16
        cmpb    $0x21, 8(%ebp)
        je      .Lint21
        stc                             # not a service of this program
        jmp     .Lstore
.Lint10:
        int     $0x10
        jmp     .Lstore
.Lint15:
        int     $0x15
        jmp     .Lstore
.Lint16:
        int     $0x16
        jmp     .Lstore
.Lint21:
        int     $0x21

        # ---------------------------------------------------------- store
.Lstore:
        pushfw
        pushw   %ds
        pushl   %esi
        movw    -14(%ebp), %ds
        movl    12(%ebp), %esi
        movw    %ax, R_AX(%esi)
        movw    %bx, R_BX(%esi)
        movw    %cx, R_CX(%esi)
        movw    %dx, R_DX(%esi)
        movw    %di, R_DI(%esi)
        movw    %es, R_ES(%esi)
        popl    %eax
        movw    %ax, R_SI(%esi)
        popw    %ax
        movw    %ax, R_DS(%esi)
        popw    %ax
        movw    %ax, R_FLAGS(%esi)

        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        retl
        .size   dos_intcall, . - dos_intcall

# ------------------------------------------------------------------ INT 24h
# The critical-error handler the program installs (files.cpp): DOS calls it
# for a disk error with its own frame on the stack; AL = 03h answers Fail,
# and DOS returns the call that met the error with carry set. No register
# but AL and nothing in memory changes. 3 bytes, 6 of stack (the CPU's
# frame).
# Its IRET is the Ctrl-Break handler (INT 23h) too: DOS calls that one with
# BREAK ON when a Ctrl-C or Ctrl-Break is pending at an INT 21h call; an
# IRET that changes nothing makes DOS go on with the call as it was asked.
# DOS's own would end the program there, with the EC in its flash mode and
# the keyboard off.
        .section .text.crit_fail, "ax", @progbits
        .globl  crit_fail
        .globl  break_go_on
        .type   crit_fail, @function
crit_fail:
        movb    $3, %al
break_go_on:
        iret
        .size   crit_fail, . - crit_fail

        .section .note.GNU-stack, "", @progbits
