#!/usr/bin/env bash
# Generates the sounds, pictures and the CD disc image the tests play.
set -eu
out=${1:?output folder}
mkdir -p "$out"
cd "$out"
stamp=.media-v2
[ -f "$stamp" ] && exit 0

tone() { # name seconds frequency
    sox -q -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$3" vol 0.5
}
tone tone1s.wav 1 440
tone tone2s.wav 2 550
tone tone3s.wav 3 660
tone tone5s.wav 5 330
tone long60s.wav 60 440
sox -q tone2s.wav tone2s.mp3
sox -q tone2s.wav tone2s.flac
sox -q tone2s.wav tone2s.ogg
sox -q -n -r 44100 -c 2 -b 16 silence1s.wav trim 0 1
# Known peaks for the level meter: left -12.0 dB, right -3.0 dB below full scale.
sox -q -n -r 44100 -c 1 -b 16 meter-left.wav synth 2 sine 440 vol 0.251189
sox -q -n -r 44100 -c 1 -b 16 meter-right.wav synth 2 sine 440 vol 0.707946
sox -q -M meter-left.wav meter-right.wav meter2s.wav
rm -f meter-left.wav meter-right.wav

# A three-track audio CD as a BIN/CUE image: 16-bit little-endian stereo at
# 44.1 kHz, each track a whole number of 2352-byte sectors (75 a second).
sox -q -n -r 44100 -c 2 -b 16 -e signed -L -t raw t1.raw synth 3 sine 440 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 -e signed -L -t raw t2.raw synth 2 sine 550 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 -e signed -L -t raw t3.raw synth 4 sine 660 vol 0.5
cat t1.raw t2.raw t3.raw >disc.bin
rm -f t1.raw t2.raw t3.raw
cat >disc.cue <<CUE
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:03:00
  TRACK 03 AUDIO
    INDEX 01 00:05:00
CUE

convert -size 64x48 xc:red picture.png
convert -size 64x48 xc:blue picture.jpg
convert -size 64x48 xc:green BMP3:picture.bmp
printf 'not a picture' >broken.png
printf 'not a sound at all' >broken.wav
touch "$stamp"
