#!/bin/sh
# The whole process beside sox: wav_to_pcm (read, decode, convert and write a track as the program's save does)
# against `sox IN -r 44100 -b 16 -e signed-integer -t raw OUT rate`, on a 3-minute 48 kHz stereo WAV (resampled)
# and a 25-minute 192 kbit/s MP3 (44.1 kHz, decoded and copied). The two run alternately, PAIRS times per input;
# the medians of each figure are printed: wall, user and system seconds, minor page faults, peak memory (MiB), and
# the ratio of the wall times. Page faults, system time and peak memory hardly depend on what else the machine is
# doing; the wall times do, so take them on a quiet machine.
#
# Needs sox, lame (to make the MP3), libsox-fmt-mp3 (for sox to read it) and GNU time at /usr/bin/time:
#   apt-get install -y --no-install-recommends sox lame libsox-fmt-mp3 time
#
#   bench/wav_to_pcm_vs_sox.sh [WAV_TO_PCM [PAIRS [DIR]]]
# WAV_TO_PCM defaults to build/release/wav_to_pcm, PAIRS to 7. The inputs (about 70 MB) are made once in DIR
# (default /tmp/wav_to_pcm_vs_sox) and kept there for the next run.
set -eu

ours=${1:-build/release/wav_to_pcm}
pairs=${2:-7}
dir=${3:-/tmp/wav_to_pcm_vs_sox}

for tool in sox lame /usr/bin/time "$ours"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "missing: $tool (see the notes at the top of $0)" >&2
        exit 2
    fi
done
mkdir -p "$dir"

song=$dir/song48.wav
long=$dir/long.mp3
if [ ! -s "$song" ]; then
    sox -n -r 48000 -c 2 -b 16 "$song.tmp.wav" synth 180 sine 220-3000 sine 330 gain -3
    mv "$song.tmp.wav" "$song"
fi
if [ ! -s "$long" ]; then
    sox -n -r 44100 -c 2 -b 16 "$dir/long.tmp.wav" synth 1500 sine 220-3000 sine 330 gain -3
    lame --quiet -b 192 "$dir/long.tmp.wav" "$dir/long.tmp.mp3"
    rm -f "$dir/long.tmp.wav"
    mv "$dir/long.tmp.mp3" "$long"
fi
if ! sox "$long" -n stat >/dev/null 2>&1; then
    echo "sox can't read MP3: install libsox-fmt-mp3" >&2
    exit 2
fi

# Runs the command after $1 and appends its figures to the log $1: wall user sys peak-KB minor-faults.
timed() {
    log=$1
    shift
    /usr/bin/time -f '%e %U %S %M %R' -o "$dir/time.out" "$@" >/dev/null 2>&1 || {
        echo "failed: $*" >&2
        exit 1
    }
    cat "$dir/time.out" >>"$log"
}

# The median of column $1 of file $2.
median() {
    sort -g -k"$1,$1" "$2" | awk -v c="$1" '{ v[NR] = $c }
        END { printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "wall user sys faults peakMiB" of a log's medians.
figures() {
    awk -v w="$(median 1 "$1")" -v u="$(median 2 "$1")" -v s="$(median 3 "$1")" -v f="$(median 5 "$1")" \
        -v m="$(median 4 "$1")" 'BEGIN { printf "%5.2f %5.2f %5.2f %7d %5d", w, u, s, f, m / 1024 }'
}

printf '%-22s | %-37s | %-37s | %s\n' "input ($pairs pairs)" "ours: wall user sys faults peakMiB" \
    "sox: wall user sys faults peakMiB" "ours/sox wall"
for input in "$song" "$long"; do
    : >"$dir/ours.log"
    : >"$dir/sox.log"
    i=0
    while [ "$i" -lt "$pairs" ]; do
        timed "$dir/ours.log" "$ours" "$input" "$dir/ours.pcm"
        timed "$dir/sox.log" sox "$input" -r 44100 -b 16 -e signed-integer -t raw "$dir/sox.raw" rate
        i=$((i + 1))
    done
    ratio=$(awk -v a="$(median 1 "$dir/ours.log")" -v b="$(median 1 "$dir/sox.log")" 'BEGIN { printf "%.2fx", a / b }')
    printf '%-22s | %-37s | %-37s | %s\n' "$(basename "$input")" "$(figures "$dir/ours.log")" \
        "$(figures "$dir/sox.log")" "$ratio"
done
rm -f "$dir/ours.pcm" "$dir/sox.raw" "$dir/time.out" "$dir/ours.log" "$dir/sox.log"
