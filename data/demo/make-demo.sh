#!/bin/sh
# Makes welcome.ogg, the stream that plays without a network: a spoken welcome (espeak-ng)
# over a few plucked notes (sox), mono Ogg Vorbis. Run it from anywhere; it writes beside itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

espeak-ng -v en-gb -s 145 -p 45 -w "$tmp/voice.wav" \
  "Welcome to Quivaner. This welcome plays from your own computer, so there is always \
something to hear, even without a network. Pick a folder of radio stations, choose one, \
and press select to listen. Enjoy."

# Two bars of an arpeggio, repeated under the voice and faded out at its end.
i=0
for note in C4 E4 G4 C5 A3 C4 E4 A4 F3 A3 C4 F4 G3 B3 D4 G4; do
  i=$((i + 1))
  sox -n -r 22050 -c 1 "$tmp/n$(printf %02d $i).wav" synth 0.35 pluck "$note" vol 0.5
done
sox "$tmp"/n*.wav "$tmp/bar.wav"
sox "$tmp/bar.wav" "$tmp/bar.wav" "$tmp/bar.wav" "$tmp/bar.wav" "$tmp/tune.wav"

voice_len=$(soxi -D "$tmp/voice.wav")
sox "$tmp/voice.wav" -r 22050 -c 1 "$tmp/voice22.wav" pad 1.5 1
sox -m -v 1.0 "$tmp/voice22.wav" -v 0.35 "$tmp/tune.wav" "$tmp/mix.wav" \
  trim 0 "$(awk -v v="$voice_len" 'BEGIN { print v + 2.5 }')" fade t 0.2 0 1.5 norm -1
sox "$tmp/mix.wav" -C 2 "$here/welcome.ogg"
echo "wrote $here/welcome.ogg ($(soxi -d "$here/welcome.ogg"))"
