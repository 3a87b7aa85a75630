// Interrupt entries of the PC backend, reached with CS = our segment and
// every other segment register as the interrupted code had it.
    .code16
    .text

// Int 1Bh: the keyboard BIOS calls it on Ctrl-Break, from inside its
// int 09h. It only raises the break flag; DosRaiseBreak (pc.cpp) is a leaf
// that stores one byte and touches no stack beyond its return address.
    .globl CtrlBreakEntry
CtrlBreakEntry:
    pushal
    push %ds
    push %cs
    pop %ds
    call DosRaiseBreak
    pop %ds
    popal
    iret

// Int 23h: DOS calls it when it notices a Ctrl-C during one of our DOS
// calls. Returning with IRET tells DOS to carry on, so DOS never ends the
// program behind our back with the Ctrl-Break vector still ours.
    .globl DosBreakEntry
DosBreakEntry:
    iret

    .section .note.GNU-stack, "", @progbits
