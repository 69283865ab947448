/* VELMORAK.COM: one segment, the image at offset 100h behind the PSP.
 *
 *   0000h  PSP (DOS's); the command tail at 80h
 *   0100h  .text  start-up first (the entry point), then all code
 *          .rodata, .data                     -- the file ends here
 *          .bss   zeroed by the start-up
 *          .stack the program's stack, STACK_SIZE bytes, top __stack_top
 *   the program's block ends at the paragraph above __stack_top
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest call path of the program (check_com.py bounds it from the
 * compiler's frame figures at every build) plus 1024 bytes for the BIOS,
 * DOS and hardware interrupt handlers that run on this stack must fit. */
STACK_SIZE = 4096;

psp_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.crt0))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    .bss (NOLOAD) : ALIGN(2) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        __stack_bottom = .;
        . += STACK_SIZE;
        __stack_top = .;
    }
    __program_paragraphs = (__stack_top + 15) / 16;

    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .fini_array : { *(.fini_array .fini_array.* .dtors .dtors.*) }

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
    }
}

ASSERT(SIZEOF(.init_array) == 0,
       "VELMORAK.COM runs no static constructors: give every global a constant initialiser")
ASSERT(SIZEOF(.fini_array) == 0, "VELMORAK.COM runs no static destructors")
ASSERT(__stack_top <= 0xFFF0, "VELMORAK.COM: image, data, .bss and stack exceed the segment")
