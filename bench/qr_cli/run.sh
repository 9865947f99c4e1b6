#!/usr/bin/env bash
# clickvane-qr against qrencode per process, in one hyperfine run per output
# type, on the same text and level: a 370-pixel PNG (qrencode: 11 pixels per
# module with its 4-module margin, about the same picture), an SVG and UTF-8
# half blocks for a terminal. Prints hyperfine's table, then for each type the
# mean time per run of both, the ratio ours / qrencode (below 1: we are
# faster) and the size of each output in bytes.
#
# Usage: bench/qr_cli/run.sh [path/to/clickvane-qr] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ours=${1:-$here/../../build/bin/clickvane-qr}
runs=${2:-300}
text=${BENCH_TEXT:-http://192.168.1.5:8000}

[[ -x $ours ]] || { echo "no clickvane-qr at $ours (build the clickvane_qr target)" >&2; exit 2; }
for tool in hyperfine qrencode python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/clickvane-qr-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# name, our arguments, qrencode's arguments; each writes to its own file.
cases=(
  "png|-l M -t png -s 370 -o $tmp/ours.png|-l M -t PNG -s 11 -o $tmp/peer.png"
  "svg|-l M -t svg -o $tmp/ours.svg|-l M -t SVG -o $tmp/peer.svg"
  "utf8|-l M -t utf8 -o $tmp/ours.txt|-l M -t UTF8 -o $tmp/peer.txt"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name ourArgs peerArgs <<<"$entry"
  # Word splitting of the argument strings is wanted; the text is one word.
  hyperfine -N --warmup 20 --runs "$runs" --style basic \
    --export-json "$tmp/$name.json" \
    -n "clickvane-qr $name" "$ours $ourArgs $text" \
    -n "qrencode $name" "qrencode $peerArgs $text"
  ext=${ourArgs##*.}
  ext=${ext%% *}
  python3 - "$tmp/$name.json" "$name" "$tmp/ours.$ext" "$tmp/peer.$ext" <<'EOF'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
ours, peer = results[0], results[1]
print("%-5s ours %.3f ms, qrencode %.3f ms, ours / qrencode %.2f; "
      "bytes ours %d, qrencode %d" % (
          sys.argv[2], ours["mean"] * 1e3, peer["mean"] * 1e3, ours["mean"] / peer["mean"],
          os.path.getsize(sys.argv[3]), os.path.getsize(sys.argv[4])))
EOF
done | tee "$tmp/all.txt"
echo
echo "summary:"
grep -E '^(png|svg|utf8) ' "$tmp/all.txt"
