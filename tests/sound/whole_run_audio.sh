#!/bin/sh
# A whole run of the terminal program on SDL's disk driver, its sound checked
# against the siren's schedule: every step within one sample (1/48 ms) of its
# time and 0.25 Hz of its pitch. Standard input is a pipe that closes after a
# second, which counts as a key: the run ends after the first cycle.
# Usage: whole_run_audio.sh SIREN ANALYSER
set -eu
siren=$1
analyser=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
(sleep 1) | SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" \
    "$siren" >"$work/screen.txt" 2>"$work/errors.txt" || status=$?
if [ "$status" -ne 0 ]; then
    echo "siren ended with status $status" >&2
    cat "$work/errors.txt" >&2
    exit 1
fi
"$analyser" --raw --check --step-tolerance-ms 0.0209 --pitch-tolerance-hz 0.25 \
    "$work/capture.raw"
