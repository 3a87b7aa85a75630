// A stand-in DOS for the PC program's tests on QEMU and Bochs: the boot
// sector of a hard disk image, and just enough DOS to run .COM programs one
// after the other and to report what the last one left behind.
//
// The disk: this image, whole sectors, then one entry per program, in the
// order they run: a header sector, then the .COM file in whole sectors. The
// header: the file's size in bytes (a word at 0; 0 ends the list), flags (a
// byte at 2; bit 0: the program under test, the last one) and the command
// tail, at 80h as in the PSP. tools/standin-disk.sh writes the disk.
//
// Each program is loaded as DOS loads a .COM: at 100h of its own segment,
// behind a PSP with int 20h at its start and the command tail at 80h;
// CS = DS = ES = SS, SP at the top of the segment with a zero word pushed.
// A program that stays resident keeps its memory; the next one is loaded
// above it.
//
// On port E9h, QEMU's debug console, the stand-in marks its progress, one
// byte each: "B" once booted, "." at every BIOS timer tick up to the end of
// the program under test, "S" as that program starts and "D" when it has
// ended, followed by the dump (see dump.inc). Half a second later, so that
// a sound capture ends in the silence after the run, it ends the machine:
// QEMU through isa-debug-exit (port F4h), Bochs by a "D" to its port 8900h,
// which stops it in its debugger, told by the runner to quit there. Bochs
// sends port E9h to its standard output as QEMU sends it to its debug
// console; each ignores the other's end port.
//
// DOS services (int 21h): 02h and 09h (output through the video BIOS, with
// no Ctrl-C check), 25h and 35h (vectors), 30h (version 5.0), 31h and 4Ch
// (end, resident or not), 4Dh (the last exit code); int 20h. Any other
// function returns carry set and AX = 1. Like DOS, the end of a program
// puts back the int 22h, 23h and 24h vectors kept in its PSP; int 1Bh it
// leaves as the program left it.
#include "dump.inc"

DEBUG_CONSOLE = 0xE9
DEBUG_EXIT = 0xF4
BOCHS_DEBUGGER = 0x8900
FIRST_PROGRAM_SEGMENT = 0x1000
TOP_OF_MEMORY_SEGMENT = 0x9000
IS_UNDER_TEST = 0x01
TERMINATED_RESIDENT = 3

// Vectors, in segment 0.
TICK_VECTOR = 0x1C * 4
CTRL_BREAK_VECTOR = 0x1B * 4
TERMINATE_VECTOR = 0x20 * 4
DOS_VECTOR = 0x21 * 4
KEPT_VECTORS = 0x22 * 4         // 22h, 23h and 24h, as in the PSP at 0Ah
PSP_KEPT_VECTORS = 0x0A
PSP_COMMAND_TAIL = 0x80

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
// The BIOS loads the first sector at 0:7C00h and jumps to it, the drive in
// DL. It loads the rest of the stand-in behind itself.
_start:
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0x7C00, %sp
    sti
    cld
    mov %dl, boot_drive
    mov $0x07E0, %ax
    mov $1, %si
    mov $__image_sectors - 1, %cx
    call read_sectors
    jmp boot

// Reads CX sectors from sector SI on to AX:0, a sector a segment step each;
// leaves SI at the sector after them, AX at the segment after them.
read_sectors:
    jcxz 2f
1:  mov %si, packet_sector
    mov %ax, packet_segment
    push %ax
    push %si
    mov $packet, %si
    mov boot_drive, %dl
    mov $0x42, %ah
    int $0x13
    pop %si
    pop %ax
    jc disk_failed
    inc %si
    add $512 / 16, %ax
    loop 1b
2:  ret

disk_failed:
    mov $disk_failed_message, %si
    mov $disk_failed_message_end - disk_failed_message, %cx
    mov $DEBUG_CONSOLE, %dx
    rep outsb
// Ends the machine; the stand-in keeps none to come back to.
end_machine:
    xor %al, %al
    out %al, $DEBUG_EXIT
    mov $BOCHS_DEBUGGER, %dx
    mov $'D', %al
    out %al, %dx
    cli
    hlt
    jmp end_machine

// Int 13h's disk address packet: one sector to packet_segment:0.
    .balign 2
packet:
    .byte 16, 0
    .word 1, 0
packet_segment:
    .word 0
packet_sector:
    .word 0, 0, 0, 0
boot_drive:
    .byte 0
// In lower case, apart from the marks.
disk_failed_message:
    .ascii "stand-in dos: the disk could not be read"
disk_failed_message_end:

    .org 510
    .word 0xAA55

    .text
boot:
    mov $__bss_start, %di
    mov $__bss_size, %cx
    xor %al, %al
    rep stosb
    mov $'B', %al
    out %al, $DEBUG_CONSOLE

    cli
    movw $terminate_entry, TERMINATE_VECTOR
    movw $0, TERMINATE_VECTOR + 2
    movw $dos_entry, DOS_VECTOR
    movw $0, DOS_VECTOR + 2
    mov TICK_VECTOR, %eax
    mov %eax, old_tick_vector
    movw $tick_entry, TICK_VECTOR
    movw $0, TICK_VECTOR + 2
    sti

    mov $__image_sectors, %si
    mov $FIRST_PROGRAM_SEGMENT, %ax
    mov %ax, program_segment
next_program:
    mov $header, %ax
    shr $4, %ax
    mov $1, %cx
    call read_sectors
    mov header, %cx
    test %cx, %cx
    jz end_machine
    push %si
    call make_psp
    pop %si
    mov header, %cx
    // The file, in whole sectors, at 100h.
    add $511, %cx
    shr $9, %cx
    mov program_segment, %ax
    add $0x10, %ax
    call read_sectors
    push %si
    testb $IS_UNDER_TEST, header + 2
    jz 1f
    mov CTRL_BREAK_VECTOR, %eax
    mov %eax, dump + 12
    mov $'S', %al
    out %al, $DEBUG_CONSOLE
1:  call run_program
    pop %si
    testb $IS_UNDER_TEST, header + 2
    jz next_program
    jmp report

// The PSP of the program in program_segment: int 20h at 0, the top of
// memory at 2, the vectors that its end puts back at 0Ah, no environment,
// the command tail from the header.
make_psp:
    mov program_segment, %es
    xor %di, %di
    mov $PSP_COMMAND_TAIL / 2, %cx
    xor %ax, %ax
    rep stosw
    movw $0x20CD, %es:0
    movw $TOP_OF_MEMORY_SEGMENT, %es:2
    mov $KEPT_VECTORS, %si
    mov $PSP_KEPT_VECTORS, %di
    mov $6, %cx
    rep movsw
    mov $header + PSP_COMMAND_TAIL, %si
    mov $PSP_COMMAND_TAIL, %di
    mov $0x40, %cx
    rep movsw
    push %ds
    pop %es
    ret

// Runs the program in program_segment; returns once it has ended, with DS
// and ES back on segment 0.
run_program:
    mov %sp, stand_in_sp
    mov program_segment, %ax
    cli
    mov %ax, %ss
    xor %sp, %sp
    sti
    mov %ax, %ds
    mov %ax, %es
    pushw $0
    push %ax
    pushw $0x100
    xor %ax, %ax
    xor %bx, %bx
    xor %cx, %cx
    xor %dx, %dx
    xor %si, %si
    xor %di, %di
    xor %bp, %bp
    lret

// Where a program ends: AL the exit code, AH the termination type, DX the
// paragraphs it keeps when it stays resident.
program_ended:
    xor %bx, %bx
    mov %bx, %ds
    mov %bx, %es
    cli
    mov %bx, %ss
    mov stand_in_sp, %sp
    sti
    cld
    mov %ax, exit_code
    push %ds
    mov program_segment, %ds
    mov $PSP_KEPT_VECTORS, %si
    mov $KEPT_VECTORS, %di
    mov $6, %cx
    cli
    rep movsw
    sti
    pop %ds
    cmp $TERMINATED_RESIDENT, %ah
    jne 1f
    add %dx, program_segment
1:  ret

// The program under test has ended: the dump, with the timer's marks
// stopped first so that none falls inside it.
report:
    mov exit_code, %ax
    mov %ax, dump
    cli
    mov old_tick_vector, %eax
    mov %eax, TICK_VECTOR
    sti
    dump_machine_state dump
    mov %ds, %ax
    mov %ax, %es
    mov %di, %cx
    sub $dump, %cx
    mov $dump, %si
    mov $DEBUG_CONSOLE, %dx
    mov $'D', %al
    out %al, %dx
    rep outsb
    // Counted as ticks since, not as a tick to reach: a resident helper
    // that holds the timer interrupt long can make one wake-up bring two.
    mov $0x46C, %bx
    mov (%bx), %cx
1:  hlt
    mov (%bx), %ax
    sub %cx, %ax
    cmp $10, %ax
    jb 1b
    jmp end_machine

tick_entry:
    push %ax
    mov $'.', %al
    out %al, $DEBUG_CONSOLE
    pop %ax
    ljmp *%cs:old_tick_vector

terminate_entry:
    xor %ax, %ax
    jmp program_ended

// Int 21h, on the caller's stack, with the caller's segment registers.
dos_entry:
    sti
    cld
    cmp $0x02, %ah
    je put_character
    cmp $0x09, %ah
    je put_string
    cmp $0x25, %ah
    je set_vector
    cmp $0x30, %ah
    je get_version
    cmp $0x31, %ah
    je stay_resident
    cmp $0x35, %ah
    je get_vector
    cmp $0x4C, %ah
    je terminate
    cmp $0x4D, %ah
    je get_exit_code
    mov $1, %ax
    stc
// Returns from int 21h with the carry flag as it is now.
return_carry:
    push %bp
    mov %sp, %bp
    jc 1f
    andb $0xFE, 6(%bp)
    pop %bp
    iret
1:  orb $0x01, 6(%bp)
    pop %bp
    iret

put_character:
    push %ax
    mov %dl, %al
    call teletype
    pop %ax
    mov %dl, %al
    iret

put_string:
    push %ax
    push %si
    mov %dx, %si
1:  lodsb
    cmp $'$', %al
    je 2f
    call teletype
    jmp 1b
2:  pop %si
    pop %ax
    mov $'$', %al
    iret

teletype:
    push %bx
    push %bp
    mov $0x0E, %ah
    xor %bx, %bx
    int $0x10
    pop %bp
    pop %bx
    ret

set_vector:
    push %bx
    push %es
    xor %bx, %bx
    mov %bx, %es
    mov %al, %bl
    shl $2, %bx
    cli
    mov %dx, %es:(%bx)
    mov %ds, %es:2(%bx)
    sti
    pop %es
    pop %bx
    iret

get_vector:
    xor %bx, %bx
    mov %bx, %es
    mov %al, %bl
    shl $2, %bx
    les %es:(%bx), %bx
    iret

get_version:
    mov $0x0005, %ax
    xor %bx, %bx
    xor %cx, %cx
    iret

stay_resident:
    mov $TERMINATED_RESIDENT, %ah
    jmp program_ended

terminate:
    xor %ah, %ah
    jmp program_ended

get_exit_code:
    mov %cs:exit_code, %ax
    clc
    jmp return_carry

    .bss
    .balign 4
old_tick_vector:
    .long 0
stand_in_sp:
    .word 0
program_segment:
    .word 0
exit_code:
    .word 0
    .balign 16
header:
    .skip 512
dump:
    .skip DUMP_SIZE

    .section .note.GNU-stack, "", @progbits
