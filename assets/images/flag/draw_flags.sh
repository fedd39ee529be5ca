#!/usr/bin/env bash
# Redraws the country flags next to this script: one PNG per two-letter country code, in
# lower case ("hk.png"), 60 x 45 pixels, twice the 30-pixel width at which the region rows
# draw them. The pictures are rendered from the public-domain ISO flag set of the Debian
# package iso-flags-svg (its 4:3 drawings) with rsvg-convert (librsvg2-bin); both come with
# scripts/bootstrap. The output is committed; run this again after the set changes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
set_dir="${FLAG_SET_DIR:-/usr/share/iso-flags-svg/country-4x3}"
width=60
height=45

# Codes the phone-number table knows that the set has no drawing of, and the drawing each
# one takes: Ascension and Tristan da Cunha are parts of Saint Helena and fly its flag
# here; Kosovo has no drawing in the set and gets the set's neutral flag.
declare -A borrowed=([ac]=sh [ta]=sh [xk]=zz)

command -v rsvg-convert >/dev/null || { echo "draw_flags.sh: rsvg-convert missing (scripts/bootstrap)" >&2; exit 1; }
[ -d "$set_dir" ] || { echo "draw_flags.sh: no flag set at $set_dir (scripts/bootstrap)" >&2; exit 1; }

render() {
    rsvg-convert --width "$width" --height "$height" --format png "$1" --output "$here/$2.png"
}

count=0
for drawing in "$set_dir"/??.svg; do
    code="$(basename "$drawing" .svg)"
    # "zz" is the set's unknown-country placeholder, not a country.
    [ "$code" = zz ] && continue
    render "$drawing" "$code"
    count=$((count + 1))
done
for code in "${!borrowed[@]}"; do
    render "$set_dir/${borrowed[$code]}.svg" "$code"
    count=$((count + 1))
done
echo "draw_flags.sh: $count flags written to $here"
