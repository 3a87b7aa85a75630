// The PC backend's pause, on the BIOS's own timer (PIT channel 0), written
// out in 16-bit code: in compiled code every 32-bit operation of the clock
// and every one on its 16-bit readings carries a prefix byte.
//
// The pauses keep to one clock: each ends its length after the instant the
// one before was due to end, so that neither the work between pauses
// (retuning the tone, a look at the keyboard) nor a pause's overrun adds up
// over a run. Times are in units, steps of channel 0's count, from the
// clock's origin; they wrap at 32 bits, as the BIOS's ticks since the origin
// times the units per tick do (every 30 minutes), and are compared by
// difference.
//
// The clock counts the units as they pass. The loop reads the count every
// few microseconds, far more often than it wraps, so each difference is the
// true time since the last reading. Should a reading come a wrap late or
// more (a long interrupt), the BIOS's ticks give the wraps back, each tick
// read before its count, so the clock never falls behind the BIOS's by more
// than a tick or two. The first pause, and one that comes more than two
// ticks after the last reading, start the clock afresh. Once the BIOS has
// started its count again at midnight, the ticks look far behind and give
// nothing for the rest of the run, which the count alone then times.
    .code16

// Channel 0 runs the BIOS's clock in mode 3 (the IBM BIOS's, DOSBox's) or
// mode 2 (SeaBIOS's, Bochs's), a tick every 65536 timer clocks. In mode 3
// its count falls by two per clock and wraps every 32768 clocks (27.5 ms),
// the BIOS counting a tick every second wrap; in mode 2 it falls by one and
// wraps once a tick, so a reading there is doubled: the count mode 3 would
// show at that instant, in step with the same ticks.
UNITS_PER_WRAP = 0x10000
UNITS_PER_TICK = 2 * UNITS_PER_WRAP
// Units per millisecond in sixteenths, from the timer's 1193181 Hz: 2386.375
// for the true 2386.362, off by less than 6 parts in a million, and 65535 ms
// still fit in 32 bits.
UNITS_PER_MS16 = (2 * 1193181 * 16 + 500) / 1000

TIMER_MODE = 0x43
TIMER0 = 0x40
READ_BACK_STATUS0 = 0xE2  // latch channel 0's status, not its count
MODE3 = 0x02              // in the status: mode 3 (or 1, 5, 7), not 2
BIOS_TICKS = 0x46C  // in segment 0, reached through FS

// The clock, addressed from BX.
RUNNING = 0      // byte: 0 until the first pause, then channel 0's status
COUNT = 2        // word: channel 0 at the last reading
ORIGIN_TICK = 4  // word: the BIOS's tick count at the origin
ELAPSED = 6      // long: from the origin to the last reading
DEADLINE = 10    // long: from the origin to the end of the pause

    .bss
clock:
    .skip 14

    .text

// void DosPause(uint16_t milliseconds), milliseconds in AX. Like the
// compiled code, it keeps only EBP, ESP and the segment registers.
    .globl DosPause
DosPause:
    mov $clock, %bx
    movzwl %ax, %eax
    imul $UNITS_PER_MS16, %eax, %ecx
    shr $4, %ecx                        // ECX: the pause's length
    mov ELAPSED(%bx), %esi              // ESI: the time
    cmpb $0, RUNNING(%bx)
    je .Lstart_afresh
    call ticks_show_at_least
    sub %esi, %eax
    cmp $2 * UNITS_PER_TICK, %eax
    jle .Lrunning
.Lstart_afresh:
    // Channel 0's status, kept as RUNNING: never 0, as the BIOS loads its
    // count a byte at a time (bits 4 and 5).
    mov $READ_BACK_STATUS0, %al
    out %al, $TIMER_MODE
    in $TIMER0, %al
    mov %al, RUNNING(%bx)
    call timer0_count
    mov %ax, COUNT(%bx)
    mov %fs:BIOS_TICKS, %ax
    mov %ax, ORIGIN_TICK(%bx)
    xor %esi, %esi                      // the time and the last deadline: 0
    jmp .Lset_deadline
.Lrunning:
    add DEADLINE(%bx), %ecx
.Lset_deadline:
    mov %ecx, DEADLINE(%bx)             // ECX: the deadline
.Lread:
    cmp %ecx, %esi
    jns .Ldone
    call ticks_show_at_least
    mov %eax, %edi                      // EDI: the least the time can be
    call timer0_count
    mov COUNT(%bx), %dx
    mov %ax, COUNT(%bx)
    sub %ax, %dx
    movzwl %dx, %edx
    add %edx, %esi
    cmp %edi, %esi
    jns .Lread
    // The wraps missed: as many as bring the time up to the ticks', which
    // fall on a whole wrap, so the time's high half becomes theirs.
    mov %si, %di
    mov %edi, %esi
    jmp .Lread
.Ldone:
    mov %esi, ELAPSED(%bx)
    ret

// EAX: the time from the origin that the BIOS's ticks since it show at
// least, more than one whole tick period fewer than they count. Only the
// low 15 bits of the ticks matter: the rest shift out of 32 bits.
ticks_show_at_least:
    mov %fs:BIOS_TICKS, %ax
    sub ORIGIN_TICK(%bx), %ax
    dec %ax
    shl $17, %eax                       // times UNITS_PER_TICK
    ret

// AX: channel 0's count, latched by command 0 with interrupts held off
// between the two byte reads, as mode 3 counts.
timer0_count:
    xor %al, %al
    pushf
    cli
    out %al, $TIMER_MODE
    in $TIMER0, %al
    mov %al, %ah
    in $TIMER0, %al
    xchg %al, %ah
    popf
    testb $MODE3, RUNNING(%bx)
    jnz 1f
    add %ax, %ax
1:  ret

    .section .note.GNU-stack, "", @progbits
