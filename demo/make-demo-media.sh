#!/usr/bin/env bash
# Makes the demo show's sounds and its picture in the given folder. Every
# sound is synthesised here and the picture is drawn here, so the demo needs
# nothing from outside the build.
set -eu
out=${1:?output folder}
mkdir -p "$out"
cd "$out"

work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The null input takes the rate and channels too: otherwise sox makes mono at
# 48 kHz and resamples, which clips noise and gives both channels one signal.
gen() { # output, then the synth effect chain
    local to=$1
    shift
    sox -q -r 44100 -c 2 -n -b 16 "$to" "$@"
}

# Music bed: an A major chord with a slow swell, faded at both ends so the
# loop point does not click.
for f in 220 277.18 329.63 440; do
    gen "$work/chord-$f.wav" synth 8 sine "$f" vol 0.2
done
sox -q -m "$work"/chord-*.wav house-lights.wav tremolo 0.5 30 norm -6 fade t 0.3 8 0.3

# Thunder: a sharp crack, then a long low rumble dying away.
gen "$work/crack.wav" synth 0.6 whitenoise vol 0.4 highpass 800 fade q 0.005 0.6 0.55
gen "$work/rumble.wav" synth 5 brownnoise vol 0.6 lowpass 300 fade t 0.1 5 4 tremolo 3 40
sox -q -m "$work/crack.wav" "$work/rumble.wav" thunder.wav norm -3

# Door slam: a thud under a short burst of noise.
gen "$work/thud.wav" synth 0.5 sine 70 vol 0.9 fade q 0.002 0.5 0.45
gen "$work/slam.wav" synth 0.5 pinknoise lowpass 1500 fade q 0.002 0.5 0.48
sox -q -m "$work/thud.wav" "$work/slam.wav" door-slam.wav norm -3

# Rain: band-limited noise with a gentle flutter.
gen rain.wav synth 12 pinknoise vol 0.5 highpass 1200 lowpass 7000 tremolo 6 15 norm -9 fade t 1 12 1

# Curtain music: a short plucked phrase ending on a held chord.
notes=(C4 E4 G4 C5 G4 E4)
i=0
for n in "${notes[@]}"; do
    gen "$work/note-$i.wav" synth 0.4 pluck "$n" vol 0.6
    i=$((i + 1))
done
for n in C4 E4 G4 C5; do
    gen "$work/end-$n.wav" synth 2.5 pluck "$n" vol 0.3
done
sox -q -m "$work"/end-*.wav "$work/end.wav"
sox -q "$work"/note-{0..5}.wav "$work/end.wav" curtain.wav fade t 0 0 0.5

# The Thunder cue's picture: a lightning bolt over a storm cloud.
convert -size 160x160 gradient:'#0e1230'-'#3a4066' \
    -fill '#8a90aa' -stroke none \
    -draw 'circle 50,42 50,10' -draw 'circle 90,36 90,2' -draw 'circle 125,48 125,20' \
    -draw 'roundrectangle 20,40 150,72 16,16' \
    -fill '#ffe04a' -stroke '#fff6c0' -strokewidth 2 \
    -draw 'polygon 92,58 56,108 80,108 62,152 112,92 86,92 104,58' \
    thunder.png
