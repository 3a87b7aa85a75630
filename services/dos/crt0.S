// Start-up of the .COM. DOS loads it at offset 100h with CS = DS = ES = SS
// and jumps to its first byte, this one.
//
// Up to the CPU check only 8086 instructions are used: the compiled
// program needs a 386, and an older CPU gets a message and exit code 1
// instead of a crash.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    // FLAGS bits 12-15 always read back as 1 on an 8086 or 80186, and as 0
    // in real mode on an 80286; a 386 keeps bit 15 clear and some of bits
    // 12-14 as written. Bits 8-11 (trap, interrupt, direction, overflow)
    // read back as written, 0. So only on a 386 or later is the high byte
    // above 0 as a signed number.
    pushf
    mov $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    popf
    test %ah, %ah
    jg .Lcpu_is_386

    mov $.Lold_cpu_message, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4C01, %ax
    int $0x21

.Lcpu_is_386:
    // The compiled code reaches segment 0 through FS.
    xor %ax, %ax
    mov %ax, %fs
    // DOS leaves whatever was in memory past the end of the file.
    cld
    mov $__bss_start, %di
    mov $__bss_size, %cx
    rep stosb
    // The compiled code addresses its stack through ESP.
    movzwl %sp, %esp
    // main never returns: the program ends through DOS.
    call main

    .section .rodata
.Lold_cpu_message:
    .ascii "Needs a 386 or later.\r\n$"

    .section .note.GNU-stack, "", @progbits
