// DOSCALLS.COM: checks that it was loaded as DOS loads a .COM and that the
// DOS services the PC program and the helpers rely on answer as DOS does.
// Its exit code has one bit set for each check that failed:
//
//   01h  CS, DS, ES and SS not all the same
//   02h  SP not at the top of the segment over a zero word
//   04h  no int 20h at the start of the PSP, or a command tail not empty
//   08h  int 21h AH=30h gave a version below 2
//   10h  a vector set with AH=25h not read back the same with AH=35h
//   20h  an unknown function without carry set and AX = 1
//   40h  AH=02h or AH=09h lost a register it must keep
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    xor %bp, %bp                // the failures
    mov %cs, %ax
    mov %ds, %bx
    cmp %ax, %bx
    jne 1f
    mov %es, %bx
    cmp %ax, %bx
    jne 1f
    mov %ss, %bx
    cmp %ax, %bx
    je 2f
1:  or $0x01, %bp
2:  cmp $0xFFFE, %sp
    jne 3f
    cmpw $0, 0xFFFE
    je 4f
3:  or $0x02, %bp
4:  cmpw $0x20CD, 0
    jne 5f
    cmpw $0x0D00, 0x80
    je 6f
5:  or $0x04, %bp

6:  mov $0x30, %ah
    int $0x21
    cmp $2, %al
    jae 7f
    or $0x08, %bp

7:  mov $0x2560, %ax
    mov $0x1234, %dx
    int $0x21
    mov $0x3560, %ax
    int $0x21
    cmp $0x1234, %bx
    jne 8f
    mov %es, %ax
    mov %cs, %bx
    cmp %ax, %bx
    je 9f
8:  or $0x10, %bp
9:  push %cs
    pop %es

    mov $0x99, %ah
    clc
    int $0x21
    jnc 10f
    cmp $1, %ax
    je 11f
10: or $0x20, %bp

11: mov $0x5A5A, %bx
    mov $0xA5A5, %cx
    mov $'!', %dl
    mov $0x02, %ah
    int $0x21
    mov $message, %dx
    mov $0x09, %ah
    int $0x21
    cmp $0x5A5A, %bx
    jne 12f
    cmp $0xA5A5, %cx
    jne 12f
    cmp $message, %dx
    je 13f
12: or $0x40, %bp

13: mov %bp, %ax
    mov $0x4C, %ah
    int $0x21

    .section .rodata
message:
    .ascii " DOS services$"

    .section .note.GNU-stack, "", @progbits
