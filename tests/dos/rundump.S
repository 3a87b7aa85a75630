// RUNDUMP.COM: waits for a keystroke (the signal to start, taken out of the
// queue), runs SIREN.COM in this folder and then writes DUMP.BIN, the state
// the program left behind (see dump.inc), with nothing else running in
// between; it ends half a second later with the program's exit code.
//
// Before the run it leaves PIT channel 2 so that DOSBox starts the
// program's first tone at once, high, from a low silence. DOSBox's speaker
// takes a new mode 3 count only at the end of a half-cycle of the old one,
// and after reset that is a count of 65536, up to 27.5 ms away; at the end
// of a first half it would also start the new tone low. So the helper,
// speaker off, first runs the channel in mode 2 (a one-clock first half)
// and then in mode 4 with a count of 2, which stops at its end: the
// program's count then starts at the instant it is written, high. Mode 4
// raises DOSBox's silent level; switching the gate on and off again lowers
// it, so that the first half-cycle shows.
#include "dump.inc"

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    // DOS leaves whatever was in memory past the end of the file.
    mov $dump, %di
    mov $32, %cx
    xor %ax, %ax
    rep stosw
    // Keep 64 KB and give the rest back, for the program to run in.
    mov $0x4A00, %ax
    mov $0x1000, %bx
    int $0x21

    call speaker_off
    // Channel 2, low byte then high byte, mode 2, then mode 4.
    mov $0xB4, %al
    call load_timer2_with_2
    mov $0xB8, %al
    call load_timer2_with_2
    // DOSBox sets the silent level only when the gate bits change.
    in $0x61, %al
    or $0x01, %al
    out %al, $0x61
    call speaker_off

    xor %ah, %ah
    int $0x16

    xor %ax, %ax
    mov %ax, %es
    mov %es:0x6C, %eax
    mov %eax, dump + 12

    mov %cs, %ax
    mov %ax, exec_tail_segment
    mov %ax, exec_fcb1_segment
    mov %ax, exec_fcb2_segment
    mov %ax, %es
    mov $exec_block, %bx
    mov $program_name, %dx
    mov %sp, saved_sp
    mov $0x4B00, %ax
    int $0x21
    // DOS 2 loses every register but CS:IP here.
    mov %cs, %bx
    mov %bx, %ds
    mov %bx, %es
    cli
    mov %bx, %ss
    mov saved_sp, %sp
    sti
    cld
    jnc .Lran
    mov %al, dump + 2
    jmp .Lafter_run
.Lran:
    mov $0x4D00, %ax
    int $0x21
    mov %ax, dump
.Lafter_run:

    dump_machine_state dump

    mov $0x3C00, %ax
    xor %cx, %cx
    mov $dump_name, %dx
    int $0x21
    jc .Lfailed
    mov %ax, %bx
    mov %di, %cx
    sub $dump, %cx
    mov $dump, %dx
    mov $0x40, %ah
    int $0x21
    jc .Lfailed
    mov $0x3E, %ah
    int $0x21

    // Half a second more of the machine as the program left it, so that a
    // sound capture ends in the silence after the run.
    mov %fs:0x6C, %ax
    add $10, %ax
.Lidle:
    hlt
    cmp %fs:0x6C, %ax
    jne .Lidle
    mov dump, %al
    mov $0x4C, %ah
    int $0x21
.Lfailed:
    mov $0x4CFE, %ax
    int $0x21

speaker_off:
    in $0x61, %al
    and $0xFC, %al
    out %al, $0x61
    ret

// Writes the mode byte in AL, then the count 2.
load_timer2_with_2:
    out %al, $0x43
    mov $2, %al
    out %al, $0x42
    xor %al, %al
    out %al, $0x42
    ret

    .data
program_name:
    .asciz "SIREN.COM"
dump_name:
    .asciz "DUMP.BIN"
// An empty command tail.
command_tail:
    .byte 0, 0x0D
fcb:
    .fill 16, 1, 0
exec_block:
    .word 0                     // the environment: a copy of ours
    .word command_tail
exec_tail_segment:
    .word 0
    .word fcb
exec_fcb1_segment:
    .word 0
    .word fcb
exec_fcb2_segment:
    .word 0

    .bss
saved_sp:
    .word 0
dump:
    .fill DUMP_SIZE, 1, 0

    .section .note.GNU-stack, "", @progbits
