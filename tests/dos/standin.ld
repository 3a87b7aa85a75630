/* The stand-in DOS: a boot sector and what it loads behind it, at 0:7C00h,
   copied out as a flat image. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x7C00;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* The disk holds the image in whole sectors, and the programs after it. */
    __image_sectors = (. - 0x7C00 + 511) / 512;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

/* The programs are loaded from segment 1000h on. */
ASSERT(__bss_end <= 0x10000, "the stand-in DOS does not fit below the first program")
