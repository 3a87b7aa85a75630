// SETMODE.COM <mode> [<attribute>]: sets a video mode through the BIOS and,
// given an attribute, blanks the screen in it and homes the cursor. Both
// numbers are in hex.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    mov $0x81, %si
    call read_hex
    xor %ah, %ah
    int $0x10
    call read_hex
    jc .Ldone
    push %ax
    mov $0x0F, %ah
    int $0x10
    pop %bx
    mov %bl, %bh
    mov %ah, %dl
    dec %dl
    mov $0x40, %ax
    mov %ax, %es
    mov %es:0x84, %dh
    mov $0x0600, %ax
    xor %cx, %cx
    int $0x10
    mov $0x02, %ah
    xor %bh, %bh
    xor %dx, %dx
    int $0x10
.Ldone:
    mov $0x4C00, %ax
    int $0x21

// Reads a hex number at SI into AL, skipping blanks first; carry set when
// the command tail has none left.
read_hex:
    xor %bl, %bl
.Lskip:
    lodsb
    cmp $' ', %al
    je .Lskip
    cmp $0x0D, %al
    je .Lnone
.Ldigit:
    cmp $'9', %al
    jbe 1f
    and $0xDF, %al
    sub $'A' - 10 - '0', %al
1:  sub $'0', %al
    shl $4, %bl
    or %al, %bl
    lodsb
    cmp $' ', %al
    je .Lend
    cmp $0x0D, %al
    jne .Ldigit
.Lend:
    dec %si
    mov %bl, %al
    clc
    ret
.Lnone:
    dec %si
    stc
    ret

    .section .note.GNU-stack, "", @progbits
