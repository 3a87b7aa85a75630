# shellcheck shell=bash
# The disk that boots the stand-in DOS (tests/dos/standin.S) on a PC model,
# sourced by tools/qemu-run and tools/bochs-run: the stand-in, then a header
# sector and the file of each program, each in whole sectors, 1 MB in all.
#
#   write_standin_disk DISK STANDIN HELPERS PROGRAM [BEFORE-COMMAND...]
#
# Each BEFORE-COMMAND is a helper's name and its arguments ("SETMODE 3 1F"),
# run from HELPERS/NAME.COM before PROGRAM. Fails through the caller's fail.
write_standin_disk() {
    local disk=$1 standin=$2 helpers=$3 program=$4 command name tail
    shift 4
    [ -f "$standin" ] || fail "no stand-in DOS at $standin"
    cp "$standin" "$disk"
    truncate -s %512 "$disk"
    for command in "$@"; do
        name=${command%% *}
        tail=${command#"$name"}
        standin_disk_add "$disk" "$helpers/$name.COM" 0 "$tail"
    done
    standin_disk_add "$disk" "$program" 1 ""
    truncate -s +512 "$disk"
    truncate -s 1M "$disk"
}

standin_disk_byte() { # standin_disk_byte DISK VALUE
    printf "\\x$(printf %02x "$2")" >>"$1"
}

standin_disk_add() { # standin_disk_add DISK FILE FLAGS TAIL
    local size
    [ -f "$2" ] || fail "no $2"
    size=$(stat -c %s "$2")
    [ "$size" -le $((0xFF00)) ] || fail "$2 is too large for a .COM"
    standin_disk_byte "$1" $((size & 0xFF))
    standin_disk_byte "$1" $((size >> 8))
    standin_disk_byte "$1" "$3"
    truncate -s +$((0x80 - 3)) "$1"
    standin_disk_byte "$1" ${#4}
    printf '%s\r' "$4" >>"$1"
    truncate -s %512 "$1"
    cat "$2" >>"$1"
    truncate -s %512 "$1"
}
