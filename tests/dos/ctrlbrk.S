// CTRLBRK.COM: stays resident and gives the keyboard BIOS the Ctrl-Break it
// lacks in DOSBox 0.74. It hooks int 09h; on Ctrl+Pause it does what a PC
// BIOS does: empties the key queue, sets bit 7 of 0040:0071h, calls int 1Bh
// and queues the keystroke 0000h.
//
// The Pause key sends E1 1D 45 E1 9D C5, one byte per interrupt. The helper
// takes all six out of the BIOS's way (a plain Pause does nothing here) and
// acts on the 45 of a Pause pressed with Ctrl held.
#include "resident.inc"

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    jmp install

old_keyboard_entry:
    .long 0
pause_bytes_left:
    .byte 0

keyboard_entry:
    push %ax
    in $0x60, %al
    cmpb $0, %cs:pause_bytes_left
    jne .Lin_pause
    cmp $0xE1, %al
    je .Lpause_begins
    pop %ax
    ljmp *%cs:old_keyboard_entry

.Lpause_begins:
    movb $5, %cs:pause_bytes_left
    jmp .Ldone
.Lin_pause:
    decb %cs:pause_bytes_left
    cmp $0x45, %al
    jne .Ldone
    push %ds
    push %bx
    mov $0x40, %ax
    mov %ax, %ds
    testb $0x04, 0x17           // Ctrl held
    jz .Lnot_break
    mov 0x1C, %ax
    mov %ax, 0x1A
    orb $0x80, 0x71
    int $0x1B
    mov 0x1C, %bx
    movw $0, (%bx)
    add $2, %bx
    cmp 0x82, %bx
    jne 1f
    mov 0x80, %bx
1:  mov %bx, 0x1C
.Lnot_break:
    pop %bx
    pop %ds
.Ldone:
    mov $0x20, %al
    out %al, $0x20
    pop %ax
    iret
resident_end:

install:
    stay_resident_hooking 0x09, old_keyboard_entry, keyboard_entry

    .section .note.GNU-stack, "", @progbits
