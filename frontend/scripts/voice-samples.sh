#!/usr/bin/env bash
# Makes the voice samples the Vadov Ivivu voice pickers play: one short Ogg
# Vorbis clip per speech engine and voice, spoken by espeak-ng (Debian
# packages espeak-ng and vorbis-tools). The clips are committed; run this
# again only when a voice is added or a text changes:
#
#     frontend/scripts/voice-samples.sh
#
# Each voice is an espeak-ng variant with its own pitch and rate, so the
# samples sound different from one another. The stream serial is fixed, so
# the same input gives the same file.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/public/voice-samples"
for tool in espeak-ng oggenc; do
  command -v "$tool" >/dev/null || { echo "voice-samples: $tool is missing (apt-get install espeak-ng vorbis-tools)" >&2; exit 1; }
done
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# file name | spoken name | espeak-ng voice | pitch (0-99) | words per minute
voices=(
  "kokoro-af_heart|Heart|en-us+f3|58|165"
  "kokoro-af_aoede|Aoede|en-us+f1|50|160"
  "kokoro-af_bella|Bella|en-us+f2|66|170"
  "kokoro-af_kore|Kore|en-us+f4|45|158"
  "kokoro-af_nicole|Nicole|en-us+f5|62|150"
  "kokoro-af_sarah|Sarah|en-gb+f3|54|165"
  "kokoro-am_fenrir|Fenrir|en-us+m3|32|160"
  "kokoro-am_michael|Michael|en-us+m1|42|165"
  "kokoro-am_puck|Puck|en-gb+m7|50|175"
  "supertonic-0|Voice one|en-us+f1|55|165"
  "supertonic-1|Voice two|en-us+f2|62|160"
  "supertonic-2|Voice three|en-us+f3|48|170"
  "supertonic-3|Voice four|en-us+f4|58|155"
  "supertonic-4|Voice five|en-us+f5|66|165"
  "supertonic-5|Voice six|en-us+m1|38|165"
  "supertonic-6|Voice seven|en-us+m2|45|160"
  "supertonic-7|Voice eight|en-us+m3|30|170"
  "supertonic-8|Voice nine|en-us+m4|50|155"
  "supertonic-9|Voice ten|en-us+m5|40|175"
)

serial=4100
for entry in "${voices[@]}"; do
  IFS='|' read -r file name voice pitch rate <<<"$entry"
  serial=$((serial + 1))
  espeak-ng -v "$voice" -p "$pitch" -s "$rate" -w "$tmp/$file.wav" \
    "Hi, this is $name. I will read your coding agent's replies aloud."
  oggenc --quiet -q -1 --resample 16000 --serial "$serial" --discard-comments -o "$out/$file.ogg" "$tmp/$file.wav"
done
echo "voice-samples: wrote ${#voices[@]} files to $out"
