#!/usr/bin/env bash
# Speech for the table statistics, in DIR: espeak-ng in several voices,
# speeds and pitches, and the recorded voice samples of alsa-utils, as raw
# 16-bit mono files at 8, 12, 16 and 24 kHz (DIR/RATE/*.raw).
set -euo pipefail
dir=$1
mkdir -p "$dir"
texts=(
  "The quick brown fox jumps over the lazy dog. A telephone call carries the voice of one person to another."
  "Please leave a message after the tone, and we will call you back as soon as we can. Thank you for calling."
  "She sells sea shells by the sea shore. Peter Piper picked a peck of pickled peppers. How much wood would a woodchuck chuck?"
  "Seven, eight, nine, ten. Eleven, twelve, thirteen. The meeting starts at half past four on Thursday afternoon."
  "Der Zug nach Berlin fährt um acht Uhr ab. Bitte rufen Sie mich morgen früh zurück."
  "Le train pour Paris part à huit heures. Merci de me rappeler demain matin."
  "El tren para Madrid sale a las ocho. Por favor, llámeme mañana por la mañana."
)
voices=(en-us en-gb en+f2 en+m3 en+f4 de fr es)
i=0
for v in "${voices[@]}"; do
  for t in "${texts[@]}"; do
    for speed in 140 175; do
      pitch=$(( (i * 17) % 60 + 20 ))
      espeak-ng -v "$v" -s "$speed" -p "$pitch" -w "$dir/s$i.wav" "$t" 2>/dev/null || true
      i=$((i + 1))
    done
  done
done
for w in /usr/share/sounds/alsa/*_*.wav; do
  cp "$w" "$dir/alsa-$(basename "$w")"
done
for rate in 8000 12000 16000 24000; do
  mkdir -p "$dir/$rate"
  for w in "$dir"/*.wav; do
    sox -R "$w" -r "$rate" -c 1 -b 16 -e signed-integer -t raw "$dir/$rate/$(basename "$w" .wav).raw" 2>/dev/null
  done
done
