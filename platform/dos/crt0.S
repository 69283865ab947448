# Start-up of VELMORAK.COM.
#
# DOS loads the image at offset 100h of one segment, behind the program
# segment prefix (PSP), with CS = DS = ES = SS = that segment and the whole
# of free memory given to the program. The start-up:
#   0. points the Ctrl-Break vector (INT 23h) at the program's handler,
#      which lets DOS go on, keeping DOS's in .data: under BREAK ON DOS
#      looks for a Ctrl-C or Ctrl-Break at every INT 21h call, and a key
#      typed ahead would end the program at its very first call with DOS's
#      handler, exit status 0, before it has done anything. The vector is
#      written into the table itself, since setting it through DOS (25h,
#      after 35h) is such a call. DOS's comes back as the process ends,
#      on every path. Then DOS's BREAK is read and set OFF (function 33h,
#      which DOS serves without looking for a break): with BREAK OFF DOS
#      looks for Ctrl-C only at its console calls, which the program never
#      makes, so a Ctrl-C or Ctrl-Break does nothing during the run, not
#      even the "^C" DOS writes over the screen. The user's setting comes
#      back with the vector;
#   1. shrinks the program's block to image + data + .bss + stack
#      (INT 21h function 4Ah), so the allocations of INT 21h function 48h
#      find the rest of memory; a refusal ends the run with status 2;
#   2. moves the stack to the top of its own reserve inside the segment,
#      with the upper halves of %esp and %ebp cleared (g++ -m16 forms
#      32-bit addresses from them);
#   3. zeroes .bss;
#   4. turns the command tail at PSP:80h into argc/argv (start.cpp);
#   5. calls the global main(argc, argv) and ends the process with INT 21h
#      function 4Ch and main's status in AL.
# No static constructors run: the linker script refuses any.
#
# Stack: 8 bytes of alignment and main's two arguments, 16 bytes (_start is
# never called, so it has no return address of its own).

        .code16
        .section .text.crt0, "ax", @progbits
        .globl  _start
        .type   _start, @function
_start:
        cld

        # ---------------------------------------------------------- Ctrl-Break
        # DOS raises INT 23h itself, never an interrupt line: the two words
        # need no CLI between them.
        xorw    %ax, %ax
        movw    %ax, %fs
        movl    %fs:BREAK_VECTOR, %eax
        movl    %eax, dos_break_vector
        movw    $break_go_on, %fs:BREAK_VECTOR
        movw    %cs, %fs:BREAK_VECTOR + 2
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, dos_break_state
        movw    $0x3301, %ax
        xorb    %dl, %dl
        int     $0x21

        # ---------------------------------------------------------- memory
        # ES still holds the PSP segment, the block's own.
        movw    $__program_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        jc      .Lno_memory

        # ---------------------------------------------------------- stack
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp

        # ---------------------------------------------------------- .bss
        xorl    %edi, %edi
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep     stosb

        # ---------------------------------------------------------- main
        calll   dos_command_line
        subl    $8, %esp                # keeps main's frame 16-byte aligned
        pushl   $dos_argv
        pushl   %eax
        calll   main
        movb    $0x4c, %ah
        jmp     .Lexit

.Lno_memory:
        movw    $0x4c02, %ax
.Lexit:
        xchgw   %ax, %cx
        movw    $0x3301, %ax
        movb    dos_break_state, %dl
        int     $0x21
        xchgw   %ax, %cx
        xorw    %bx, %bx
        movw    %bx, %fs
        movl    dos_break_vector, %ebx
        movl    %ebx, %fs:BREAK_VECTOR
        int     $0x21
        .size   _start, . - _start

        .set    BREAK_VECTOR, 0x23 * 4

        # DOS's Ctrl-Break vector, offset then segment: in .data, which the
        # clearing of .bss leaves alone.
        .section .data.dos_break_vector, "aw", @progbits
        .p2align 2
        .globl  dos_break_vector
dos_break_vector:
        .long   0
        # DOS's BREAK as the program found it (DL of function 3300h).
        .globl  dos_break_state
dos_break_state:
        .byte   0

        .section .note.GNU-stack, "", @progbits
