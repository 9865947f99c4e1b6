#!/usr/bin/env bash
# clickvane-qr against qrencode per process, on the same text and level: a
# 370-pixel PNG (qrencode: 11 pixels per module with its 4-module margin, about
# the same picture), an SVG and UTF-8 half blocks for a terminal. A second
# clickvane-qr (an earlier build, say) may join the same run.
#
# The machine is shared, so its load drifts during a run: the runs are made in
# rounds, each a short hyperfine run of every command, the order of the
# commands turning round by round, and the figures are taken over all rounds.
# For each type and command it prints the median and mean wall time per run,
# the mean CPU time (user + system), the ratio of the medians to qrencode's
# (below 1: faster than qrencode) and the size of the output in bytes.
#
# Usage: bench/qr_cli/run.sh [path/to/clickvane-qr] [runs] [path/to/other/clickvane-qr]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ours=${1:-$here/../../build/bin/clickvane-qr}
runs=${2:-300}
other=${3:-}
text=${BENCH_TEXT:-http://192.168.1.5:8000}
rounds=${BENCH_ROUNDS:-10}

for bin in "$ours" ${other:+"$other"}; do
  [[ -x $bin ]] || { echo "no clickvane-qr at $bin (build the clickvane_qr target)" >&2; exit 2; }
done
for tool in hyperfine qrencode python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
perRound=$(( (runs + rounds - 1) / rounds ))

tmp=$(mktemp -d /tmp/clickvane-qr-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# name, extension, our arguments, qrencode's arguments (the output file is
# added per command).
cases=(
  "png|png|-l M -t png -s 370|-l M -t PNG -s 11"
  "svg|svg|-l M -t svg|-l M -t SVG"
  "utf8|txt|-l M -t utf8|-l M -t UTF8"
)

echo "load before: $(uptime)"
for entry in "${cases[@]}"; do
  IFS='|' read -r name ext ourArgs peerArgs <<<"$entry"
  # Word splitting of the argument strings is wanted; the text is one word.
  names=("clickvane-qr")
  commands=("$ours $ourArgs -o $tmp/ours.$ext $text")
  if [[ -n $other ]]; then
    names+=("other clickvane-qr")
    commands+=("$other $ourArgs -o $tmp/other.$ext $text")
  fi
  names+=("qrencode")
  commands+=("qrencode $peerArgs -o $tmp/peer.$ext $text")
  count=${#names[@]}
  for ((round = 0; round < rounds; round++)); do
    args=()
    for ((i = 0; i < count; i++)); do
      j=$(( (i + round) % count ))
      args+=(-n "${names[j]}" "${commands[j]}")
    done
    hyperfine -N --warmup 3 --runs "$perRound" --style none \
      --export-json "$tmp/$name.$round.json" "${args[@]}" >/dev/null 2>"$tmp/warnings"
  done
  files=("$tmp/ours.$ext")
  [[ -n $other ]] && files+=("$tmp/other.$ext")
  files+=("$tmp/peer.$ext")
  python3 - "$name" "$tmp" "$rounds" "${names[@]}" -- "${files[@]}" <<'EOF'
import json, os, statistics, sys
name, tmp, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
split = sys.argv.index("--")
names, files = sys.argv[4:split], sys.argv[split + 1:]
times = {n: [] for n in names}
cpu = {n: [] for n in names}
for r in range(rounds):
    for result in json.load(open(os.path.join(tmp, "%s.%d.json" % (name, r))))["results"]:
        times[result["command"]] += result["times"]
        # hyperfine gives CPU time as a mean per round.
        cpu[result["command"]] += [result["user"] + result["system"]] * len(result["times"])
peer = statistics.median(times["qrencode"])
for n, f in zip(names, files):
    median = statistics.median(times[n])
    print("%-5s %-19s median %.3f ms, mean %.3f ms, cpu %.3f ms, / qrencode %.2f; %d bytes (%d runs)" % (
        name, n, median * 1e3, statistics.mean(times[n]) * 1e3, statistics.mean(cpu[n]) * 1e3,
        median / peer, os.path.getsize(f), len(times[n])))
EOF
done
echo "load after: $(uptime)"
