#!/usr/bin/env bash
# Speech for the table statistics and codebook training, in DIR, as raw
# 16-bit mono files at 8, 12, 16 and 24 kHz (DIR/RATE/*.raw):
# - espeak-ng in voices, languages, texts, speeds and pitches that the quality
#   test does not use (it uses en-us and en+f3 with one English text);
# - the recorded prompts of asterisk-core-sounds-en-g722 (a human voice
#   recorded at 16 kHz), decoded with ffmpeg.
# Not the alsa-utils samples either, which the quality test uses, nor its
# held-out voice (asterisk-core-sounds-fr-g722).
#   apt-get install espeak-ng sox ffmpeg asterisk-core-sounds-en-g722
set -euo pipefail
dir=$1
mkdir -p "$dir"
texts=(
  "We will call you back as soon as we can. Thank you for waiting, and have a good day."
  "She sells sea shells by the sea shore. Peter Piper picked a peck of pickled peppers. How much wood would a woodchuck chuck?"
  "Seven, eight, nine, ten. Eleven, twelve, thirteen. The meeting starts at half past four on Thursday afternoon."
  "Der Zug nach Berlin fährt um acht Uhr ab. Bitte rufen Sie mich morgen früh zurück."
  "Le train pour Paris part à huit heures. Merci de me rappeler demain matin."
  "El tren para Madrid sale a las ocho. Por favor, llámeme mañana por la mañana."
  "Il treno per Roma parte alle nove. Mi richiami domani pomeriggio, grazie."
  "Our line is busy right now. Your call matters to us; please stay on the line or try again later."
)
voices=(en-gb en+f2 en+m3 en+f4 en-gb-x-rp en+m7 de fr es it nl pt)
i=0
for v in "${voices[@]}"; do
  for t in "${texts[@]}"; do
    for speed in 130 170; do
      pitch=$(( (i * 17) % 60 + 20 ))
      espeak-ng -v "$v" -s "$speed" -p "$pitch" -w "$dir/s$i.wav" "$t" 2>/dev/null || true
      i=$((i + 1))
    done
  done
done
n=0
for g in /usr/share/asterisk/sounds/en_US_f_Allison/*.g722 /usr/share/asterisk/sounds/en_US_f_Allison/*/*.g722; do
  [ -f "$g" ] || continue
  ffmpeg -nostdin -hide_banner -loglevel error -y -f g722 -i "$g" -ar 16000 -ac 1 "$dir/a$n.wav"
  n=$((n + 1))
done
for rate in 8000 12000 16000 24000; do
  mkdir -p "$dir/$rate"
  for w in "$dir"/*.wav; do
    sox -R "$w" -r "$rate" -c 1 -b 16 -e signed-integer -t raw "$dir/$rate/$(basename "$w" .wav).raw" 2>/dev/null
  done
done
