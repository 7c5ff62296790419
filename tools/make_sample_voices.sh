#!/bin/sh
# Speaks the sample disc's cued lines and writes them as 16 kHz WAV files:
#
#     tools/make_sample_voices.sh [DISC-SOURCE]
#
# DISC-SOURCE is disc-src (the default). Each row of tools/sample_voices.tsv
# becomes sound/en/<name>.wav in WIIENSND.POD and sound/fr/<name>.wav in
# WIIFRSND.POD, spoken by its speaker's voice; the disc builder turns them
# into samples (".smp", at the console's 32000 Hz) and ruvu.sounds plays
# them, loaded on demand, as the cues of the same names. The files are
# sources: they are committed, and only this script (with espeak-ng and
# sox) remakes them.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
disc=${1:-"$here/../disc-src"}
script="$here/sample_voices.tsv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A speaker's voice in a language: an espeak-ng voice and its speed (words
# a minute) and pitch (0 to 99).
voice() {
    case "$1" in
    host) set -- "$2" m1 150 45 ;;
    visitor) set -- "$2" f5 165 60 ;;
    guru) set -- "$2" m4 135 35 ;;
    A) set -- "$2" m3 160 40 ;;
    B) set -- "$2" m7 160 50 ;;
    C) set -- "$2" f2 160 60 ;;
    D) set -- "$2" f4 155 70 ;;
    *) echo "unknown speaker '$1'" >&2; exit 1 ;;
    esac
    echo "$1+$2 $3 $4"
}

speak() {   # language, speaker, text, out
    set -- "$1" "$2" "$3" "$4" $(voice "$2" "$1")
    espeak-ng -v "$5" -s "$6" -p "$7" -w "$work/line.wav" "$3"
    sox -D -v 0.8 "$work/line.wav" -r 16000 -b 16 -c 1 "$4"
}

mkdir -p "$disc/pods/WIIENSND.POD/sound/en" "$disc/pods/WIIFRSND.POD/sound/fr"
grep -v '^#' "$script" | while IFS='	' read -r name speaker english french; do
    [ -n "$name" ] || continue
    speak en "$speaker" "$english" "$disc/pods/WIIENSND.POD/sound/en/$name.wav"
    speak fr "$speaker" "$french" "$disc/pods/WIIFRSND.POD/sound/fr/$name.wav"
done
