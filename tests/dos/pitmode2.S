// PITMODE2.COM: runs the BIOS's clock, PIT channel 0, in mode 2 with the
// count of 65536, the same ticks as the IBM BIOS's mode 3, as SeaBIOS and
// Bochs's BIOS run it.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cli
    mov $0x34, %al
    out %al, $0x43
    xor %al, %al
    out %al, $0x40
    out %al, $0x40
    sti
    mov $0x4C00, %ax
    int $0x21

    .section .note.GNU-stack, "", @progbits
