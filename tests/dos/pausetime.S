// PAUSETIME.COM: times the PC backend's pause (services/dos/pause.S, linked
// in) against the BIOS's ticks: from just after a tick, 26 pauses of 20 ms,
// 9.47 ticks, as the siren makes them. Its exit code is the ticks counted
// meanwhile: 9 when the pauses keep the BIOS's clock, more when they fall
// behind it.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    xor %ax, %ax
    mov %ax, %fs
    mov %fs:0x46C, %bx
1:  cmp %fs:0x46C, %bx
    je 1b
    push %fs:0x46C
    mov $26, %bp
2:  mov $20, %ax
    call DosPause
    dec %bp
    jnz 2b
    pop %bx
    mov %fs:0x46C, %ax
    sub %bx, %ax
    mov $0x4C, %ah
    int $0x21

    .section .note.GNU-stack, "", @progbits
