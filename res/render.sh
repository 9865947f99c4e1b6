#!/usr/bin/env bash
# Renders the artwork sources in res/art/*.svg to the PNGs beside them. The PNGs
# are committed, so the build needs neither rsvg-convert nor the fonts; run this
# after editing a source (needs librsvg2-bin, fonts-noto-cjk, fonts-dejavu-core, and
# imagemagick for the Windows icon).
set -euo pipefail
cd "$(dirname "$0")/art"
for svg in *.svg; do
  rsvg-convert --format=png --output="${svg%.svg}.png" "$svg"
done
# The Windows program's icon, in the sizes the shell asks for.
convert icon.png -define icon:auto-resize=128,64,48,32,24,16 icon.ico
