/* A .COM: one flat image loaded at offset 100h of its segment, entry first. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs static constructors in a .COM. */
    .constructors : {
        __constructors_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __constructors_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(__constructors_end == __constructors_start,
       "static constructors found: nothing would run them in a .COM")
