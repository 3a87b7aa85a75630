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
    // in real mode on an 80286; a 386 keeps bits 12-14 as written.
    pushf
    mov $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    popf
    and $0xF0, %ah
    jz .Lold_cpu
    cmp $0xF0, %ah
    jne .Lcpu_is_386

.Lold_cpu:
    mov $.Lold_cpu_message, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4C01, %ax
    int $0x21

.Lcpu_is_386:
    // DOS leaves whatever was in memory past the end of the file.
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    // The compiled code addresses its stack through ESP, and reaches
    // segment 0 through FS.
    movzwl %sp, %esp
    xor %ax, %ax
    mov %ax, %fs
    // main never returns: the program ends through DOS.
    call main

    .section .rodata
.Lold_cpu_message:
    .ascii "Needs a 386 or later.\r\n$"

    .section .note.GNU-stack, "", @progbits
