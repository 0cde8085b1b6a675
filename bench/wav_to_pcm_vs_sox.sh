#!/bin/sh
# The whole process beside sox: wav_to_pcm (read, decode, convert and write a track as the program's save does)
# against `sox IN -r 44100 -b 16 -e signed-integer -t raw OUT rate`, and beside a second wav_to_pcm (another
# build, say the one before a change) when one is given. Inputs: a 3-minute 48 kHz stereo WAV (resampled), 3- and
# 5-minute 128 kbit/s MP3s, a 5-minute Ogg Vorbis file and a 25-minute 128 kbit/s MP3 (44.1 kHz: decoded and
# copied). The tools run in turn, RUNS times per input (LONG_RUNS for the 25-minute file); the medians of each
# figure are printed: wall, user and system seconds, minor page faults, peak memory (MiB), and the wall time as a
# share of sox's. The two wav_to_pcm builds must write the same track byte for byte; the script says when not.
#
# Page faults, system time and peak memory hardly depend on what else the machine is doing; the wall times do, so
# take them on a quiet machine. What a page fault costs depends on the host: under a virtio balloon that reports
# free pages to the host (bit 5 of its features), each newly touched page may have to be backed again, and a huge
# page more so. The script prints that line and the transparent-huge-page settings first.
#
# Needs sox, lame (to make the MP3s), libsox-fmt-mp3 (for sox to read them) and GNU time at /usr/bin/time:
#   apt-get install -y --no-install-recommends sox lame libsox-fmt-mp3 time
# A build of another commit to compare with, e.g.:
#   git worktree add /tmp/before COMMIT
#   cmake -S /tmp/before -B /tmp/before/build -DCMAKE_BUILD_TYPE=Release -DMRV_TESTS=OFF
#   cmake --build /tmp/before/build --target wav_to_pcm
#
#   [RUNS=9] [LONG_RUNS=5] bench/wav_to_pcm_vs_sox.sh [WAV_TO_PCM [OTHER_WAV_TO_PCM [DIR]]]
# WAV_TO_PCM defaults to build/release/wav_to_pcm; OTHER_WAV_TO_PCM to none ("" for none). The inputs (about
# 50 MB) are made once in DIR (default /tmp/wav_to_pcm_vs_sox) and kept there for the next run.
set -eu

ours=${1:-build/release/wav_to_pcm}
other=${2:-}
dir=${3:-/tmp/wav_to_pcm_vs_sox}
runs=${RUNS:-9}
long_runs=${LONG_RUNS:-5}

for tool in sox lame /usr/bin/time "$ours" ${other:+"$other"}; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "missing: $tool (see the notes at the top of $0)" >&2
        exit 2
    fi
done
mkdir -p "$dir"

# Makes $1 from `seconds rate` of a sweep with a second tone, unless it is there: the suffix of $1 says the format.
make_input() {
    out=$1 seconds=$2 rate=$3
    [ -s "$out" ] && return 0
    sox -n -r "$rate" -c 2 -b 16 "$dir/tmp.wav" synth "$seconds" sine 220-3000 sine 330 gain -3
    case $out in
        *.mp3) lame --quiet -b 128 "$dir/tmp.wav" "$dir/tmp.mp3" && mv "$dir/tmp.mp3" "$out" ;;
        *.ogg) sox "$dir/tmp.wav" -C 4 "$dir/tmp.ogg" && mv "$dir/tmp.ogg" "$out" ;;
        *) mv "$dir/tmp.wav" "$out" ;;
    esac
    rm -f "$dir/tmp.wav"
}
make_input "$dir/song48_3min.wav" 180 48000
make_input "$dir/song_3min.mp3" 180 44100
make_input "$dir/song_5min.mp3" 300 44100
make_input "$dir/song_5min.ogg" 300 44100
make_input "$dir/long_25min.mp3" 1500 44100
if ! sox "$dir/song_3min.mp3" -n stat >/dev/null 2>&1; then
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

# "wall user sys faults peakMiB share-of-sox" of a log's medians.
figures() {
    awk -v w="$(median 1 "$1")" -v u="$(median 2 "$1")" -v s="$(median 3 "$1")" -v f="$(median 5 "$1")" \
        -v m="$(median 4 "$1")" -v sox="$(median 1 "$dir/sox.log")" \
        'BEGIN { printf "%5.2f %5.2f %5.2f %7d %5d %5.2fx", w, u, s, f, m / 1024, w / sox }'
}

echo "balloon features: $(cat /sys/bus/virtio/drivers/virtio_balloon/*/features 2>/dev/null || echo none)"
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo none)," \
     "defrag: $(cat /sys/kernel/mm/transparent_hugepage/defrag 2>/dev/null || echo none)"
echo "medians; wall user sys in seconds, faults, peak MiB, wall / sox's wall"
printf '%-18s %-5s %s\n' input tool "wall  user   sys  faults  peak share"
for input in "$dir/song48_3min.wav" "$dir/song_3min.mp3" "$dir/song_5min.mp3" "$dir/song_5min.ogg" \
             "$dir/long_25min.mp3"; do
    n=$runs
    case $input in *long*) n=$long_runs ;; esac
    : >"$dir/ours.log"
    : >"$dir/other.log"
    : >"$dir/sox.log"
    i=0
    while [ "$i" -lt "$n" ]; do
        timed "$dir/ours.log" "$ours" "$input" "$dir/ours.pcm"
        if [ -n "$other" ]; then
            timed "$dir/other.log" "$other" "$input" "$dir/other.pcm"
        fi
        timed "$dir/sox.log" sox "$input" -r 44100 -b 16 -e signed-integer -t raw "$dir/sox.raw" rate
        i=$((i + 1))
    done
    name=$(basename "$input")
    printf '%-18s %-5s %s\n' "$name" ours "$(figures "$dir/ours.log")"
    if [ -n "$other" ]; then
        printf '%-18s %-5s %s\n' "" other "$(figures "$dir/other.log")"
        cmp -s "$dir/ours.pcm" "$dir/other.pcm" || echo "$name: the two builds wrote DIFFERENT tracks"
    fi
    printf '%-18s %-5s %s\n' "" sox "$(figures "$dir/sox.log")"
done
rm -f "$dir/ours.pcm" "$dir/other.pcm" "$dir/sox.raw" "$dir/time.out" "$dir/ours.log" "$dir/other.log" \
      "$dir/sox.log"
