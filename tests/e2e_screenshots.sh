#!/bin/sh
# End-to-end check of the unattended screenshot mode: runs the real program on the offscreen platform against a
# generated sample set and checks every file the script writes.
#   e2e_screenshots.sh <path of morvak_patcher> [folder holding make_sample and shot_check]
# The sample's games/games.json is found through the working directory, the last place the program looks.
set -u

prog=${1:?usage: e2e_screenshots.sh <morvak_patcher> [tools folder]}
tools=${2:-$(dirname "$prog")}
case $prog in /*) ;; *) prog=$(pwd)/$prog ;; esac
case $tools in /*) ;; *) tools=$(pwd)/$tools ;; esac

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" && work=$(pwd -P) || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$tools/make_sample" "$work" >/dev/null || { echo "FAIL: make_sample"; exit 1; }
mkdir nes port

# Runs the program with the environment given as arguments; it must end by itself with exit code $expect (0
# unless set otherwise). What it printed stays in run.log.
expect=0
run() {
    env -u MRV_NOSPLASH -u MRV_GG -u MRV_LIBSHOT -u MRV_LIBTAB -u MRV_BANNERLOG QT_QPA_PLATFORM=offscreen "$@" \
        timeout 120 "$prog" >"$work/run.log" 2>&1
    rc=$?
    [ $rc -eq $expect ] || { fail "program exited with $rc, expected $expect ($*)"; sed 's/^/    /' "$work/run.log"; }
}

# Every picture must decode as PNG and hold more than one colour.
pictures() {
    "$tools/shot_check" png "$@" || fail "pictures"
}

# The names file: exactly the two suggested paths, one per line, each ended by a line feed.
names() {
    expected=$(printf '%s\n%s\nX' "$2" "$3")
    actual=$(cat "$1" 2>/dev/null; printf X)
    [ "$actual" = "$expected" ] || { fail "$1 holds:"; cat "$1" 2>/dev/null | sed 's/^/    /'; echo "    expected:"; printf '    %s\n    %s\n' "$2" "$3"; }
}

# 1. An NES ROM (upper-case extension: still opened as an NES ROM), with Game Genie codes and the reference dialog.
cp "Alpha Quest (USA).nes" "Alpha Quest (USA).NES"
run MRV_LOAD="Alpha Quest (USA).NES" MRV_SHOT=nes/shot MRV_GG=SXIOPO MRV_LIBSHOT=nes/library.png
pictures nes/shot_loaded.png nes/shot_banner.png nes/library.png nes/shot_0.png nes/shot_1.png nes/shot_2.png \
         nes/shot_3.png nes/shot_4.png nes/shot_5.png nes/shot_6.png nes/shot_info.png
names nes/shot_names.txt "$work/TEAM Morvak - Alpha Quest (USA).sfc" "$work/Alpha Quest (USA).bps"

# 2. A built port, the reference dialog on its second tab and its picture outside the shot folder: the folder must
#    then hold exactly the eleven files of the script.
run MRV_LOAD=alpha_port.sfc MRV_SHOT=port/shot MRV_LIBSHOT="$work/engine.png" MRV_LIBTAB=1
pictures port/shot_loaded.png port/shot_banner.png "$work/engine.png" port/shot_0.png port/shot_1.png \
         port/shot_2.png port/shot_3.png port/shot_4.png port/shot_5.png port/shot_6.png port/shot_info.png
count=$(ls port | wc -l)
[ "$count" -eq 11 ] || { fail "port/ holds $count files, expected 11:"; ls port | sed 's/^/    /'; }
names port/shot_names.txt "$work/TEAM Morvak - Alpha Quest (USA).sfc" "$work/Alpha Quest (USA).bps"

# 3. The shot folder doesn't exist: nothing is written, and the script still completes.
run MRV_LOAD=alpha_port.sfc MRV_SHOT=missing/shot
[ ! -e missing ] || fail "missing/ was created"

# 4. A prefix that holds "%1" and "%2" is taken as it is, never as placeholders of the file-name patterns.
mkdir pct
run MRV_LOAD=alpha_port.sfc MRV_SHOT='pct/a%1b%2c'
for i in 0 1 2 3 4 5 6; do
    [ -e "pct/a%1b%2c_$i.png" ] || fail "pct/a%1b%2c_$i.png missing"
done
count=$(ls pct | wc -l)
[ "$count" -eq 11 ] || { fail "pct/ holds $count files, expected 11:"; ls pct | sed 's/^/    /'; }

# 5. A picture's name taken by a FIFO that nobody reads: the run doesn't wait for a reader. It says why, saves the
#    rest and ends with exit code 1; the FIFO stays a FIFO.
mkdir fifo
mkfifo fifo/shot_loaded.png
expect=1
run MRV_LOAD=alpha_port.sfc MRV_SHOT=fifo/shot
grep -q "^cannot save fifo/shot_loaded.png: ." run.log || { fail "no reason for the FIFO:"; sed 's/^/    /' run.log; }
[ -p fifo/shot_loaded.png ] || fail "fifo/shot_loaded.png is no longer a FIFO"
count=$(ls fifo | wc -l)
[ "$count" -eq 11 ] || { fail "fifo/ holds $count entries, expected 11:"; ls fifo | sed 's/^/    /'; }
expect=0

# 6. A file that fails to open: no box waits for a person; the reason goes to standard error, the program ends with
#    exit code 1 and writes nothing. First a file that is no port, then an NES ROM whose base patch is missing.
mkdir bad
expect=1
printf 'not a ROM at all' >junk.sfc
run MRV_LOAD=junk.sfc MRV_SHOT=bad/shot
grep -q "It isn't a TEAM Morvak SNES port (no QKMF manifest)." run.log || { fail "no reason for junk.sfc:"; sed 's/^/    /' run.log; }
rm games/alpha.bps
run MRV_LOAD="Alpha Quest (USA).nes" MRV_SHOT=bad/shot
grep -q "^cannot open .*games/alpha.bps" run.log || { fail "no reason for the missing patch:"; sed 's/^/    /' run.log; }
[ -z "$(ls bad)" ] || { fail "bad/ is not empty:"; ls bad | sed 's/^/    /'; }
expect=0

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "screenshot script: all checks passed"
