#!/usr/bin/env bash
# The README's example program on a small movie: the program makes a movie
# of two frames at 60 fps in a scratch folder, the example sets 24, and
# ffprobe must then read 24 frames per second and the same two frames; a
# refused rate and a missing movie must give 1 and leave the movie as it is.
#
#   bash setfps_test.sh <rk_setfps> <reelkiln> [emulator]
#
# The emulator (wine, for the Windows build) runs both programs; they are
# then given names relative to the scratch folder, which is their current
# directory.  Exit code 77 (a skip) when python3 or ffprobe is missing.
set -euo pipefail
example=$1 program=$2
emu=("${@:3}")
for tool in python3 ffprobe; do
  command -v "$tool" >/dev/null || { echo "example: $tool is missing (bash tools/deps.sh installs it)"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# One 16x8 RGB frame, drawn and compressed by Python's own zlib.
python3 - <<'PY'
import struct, zlib
w, h = 16, 8
rows = b"".join(b"\0" + b"".join(bytes((x * 16, y * 32, 128)) for x in range(w)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open("f.png", "wb").write(png)
open("list.txt", "wb").write(b"f.png\r\nf.png\r\n")
PY
cp "$program" .
"${emu[@]}" "./${program##*/}" </dev/null >program.log 2>&1 || { cat program.log; echo "example: the program failed"; exit 1; }

probe() {
  ffprobe -v error -select_streams v:0 -count_frames \
          -show_entries stream=r_frame_rate,nb_read_frames -of csv=p=0 movie.avi
}
[ "$(probe)" = "60/1,2" ] || { echo "example: the program's movie reads as $(probe)"; exit 1; }

run() { "${emu[@]}" "$example" "$@" </dev/null >example.log 2>&1; }
if ! run movie.avi 24; then cat example.log; echo "example: rk_setfps movie.avi 24 failed"; exit 1; fi
grep -q "movie.avi now plays at 24 frames per second" example.log || { cat example.log; exit 1; }
[ "$(probe)" = "24/1,2" ] || { echo "example: after 24 fps ffprobe reads $(probe)"; exit 1; }

cp movie.avi before.avi
for args in "movie.avi 0" "missing.avi 25"; do
  set +e; run $args; rc=$?; set -e
  movie=${args%% *}
  grep -q "$movie keeps its frame rate (avisetfps: " example.log && [ $rc = 1 ] \
    || { cat example.log; echo "example: rk_setfps $args gave $rc"; exit 1; }
done
cmp movie.avi before.avi || { echo "example: a refused rate changed the movie"; exit 1; }
[ ! -e missing.avi ] || { echo "example: rk_setfps made missing.avi"; exit 1; }
echo "example: rk_setfps set 24 fps on the program's movie; refusals left it as it was"
