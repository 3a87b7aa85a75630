// SLOWTICK.COM: stays resident and makes every eighth timer interrupt last
// 35 ms, with interrupts off, before the BIOS's own handler counts the tick:
// longer than a wrap of channel 0's count (27.5 ms), shorter than a tick
// (55 ms), so no tick is lost but a program that only watches the count
// loses a wrap each time.
#include "resident.inc"

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    jmp install

old_timer_entry:
    .long 0
ticks_to_go:
    .byte 8

// 35 ms in units of channel 0's count, which falls by two per timer clock.
stall_units = 35 * 2 * 1193181 / 1000

timer_entry:
    decb %cs:ticks_to_go
    jnz .Lchain
    movb $8, %cs:ticks_to_go
    pushal
    xor %ebx, %ebx              // units so far
    call read_count
    mov %ax, %si
.Lstall:
    call read_count
    mov %si, %dx
    sub %ax, %dx
    movzwl %dx, %edx
    add %edx, %ebx
    mov %ax, %si
    cmp $stall_units, %ebx
    jb .Lstall
    popal
.Lchain:
    ljmp *%cs:old_timer_entry

read_count:
    xor %al, %al
    out %al, $0x43
    in $0x40, %al
    mov %al, %ah
    in $0x40, %al
    xchg %al, %ah
    ret
resident_end:

install:
    stay_resident_hooking 0x08, old_timer_entry, timer_entry

    .section .note.GNU-stack, "", @progbits
