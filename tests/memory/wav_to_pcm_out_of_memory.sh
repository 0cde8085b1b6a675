#!/bin/sh
# wav_to_pcm with too little memory for the track it is to make: it says so in words, ends with exit code 1, and
# the track it was to replace stays as it was, with nothing left beside it. With memory enough, the same input
# converts.
#   wav_to_pcm_out_of_memory.sh WAV_TO_PCM TEST_DATA_DIR
set -eu
tool=$1
data=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# About seven and a half minutes of MP3 (10 MB): tone.mp3's audio frames, after its 417-byte Info frame, repeated
# 2^13 times. Decoded, 160 MB of samples.
tail -c +418 "$data/audio/tone.mp3" >"$dir/song.mp3"
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13; do
    cat "$dir/song.mp3" "$dir/song.mp3" >"$dir/twice.mp3"
    mv "$dir/twice.mp3" "$dir/song.mp3"
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

printf 'old track' >"$dir/song.pcm"
status=0
(ulimit -v 100000 && exec "$tool" "$dir/song.mp3" "$dir/song.pcm") 2>"$dir/stderr" || status=$?
[ "$status" -eq 1 ] || fail "exit code $status instead of 1 ($(cat "$dir/stderr"))"
case $(cat "$dir/stderr") in
    "not enough memory to "*) ;;
    *) fail "it said \"$(cat "$dir/stderr")\"" ;;
esac
[ "$(cat "$dir/song.pcm")" = "old track" ] || fail "the old track was changed"
[ ! -e "$dir/song.pcm.tmp" ] || fail "song.pcm.tmp was left"

"$tool" "$dir/song.mp3" "$dir/song.pcm" || fail "no conversion with memory enough"
[ "$(wc -c <"$dir/song.pcm")" -gt 50000000 ] || fail "the track is too short"
echo "ok: $(cat "$dir/stderr")"
