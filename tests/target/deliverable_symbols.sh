#!/usr/bin/env bash
# The handset build's deliverables hold nothing of the PC's sandbox: no stand-in, no sandbox root
# (the path root that host builds put before every handset path), no sandbox seam, and none of the
# variables through which the sandbox steers a host build.
#
#   deliverable_symbols.sh NM FILE...
set -uo pipefail
nm=$1
shift
symbol_pattern='standin|stand_in|sandbox|kyru_root|rootFromEnvironment|kyru_sim_|simulated'
text_pattern='^(KYRU_ROOT|KYRU_CLOCK_SCALE|KYRU_SANDBOX_INIT)$|/sim/(log|fail|dev)|kyru-sandbox'
fail=0
for f in "$@"; do
  symbols=$("$nm" -C --defined-only "$f") || { echo "$f: $nm cannot read it"; fail=1; continue; }
  [ -n "$symbols" ] || { echo "$f: no symbols to read"; fail=1; continue; }
  found=$(awk '{ $1 = ""; $2 = ""; print }' <<<"$symbols" | grep -iE "$symbol_pattern" | sort -u)
  if [ -n "$found" ]; then
    echo "$f defines what belongs to the sandbox:"
    echo "$found" | head -n 20
    fail=1
  fi
  texts=$(strings -a "$f" | grep -E "$text_pattern" | sort -u)
  if [ -n "$texts" ]; then
    echo "$f holds the sandbox's texts:"
    echo "$texts" | head -n 20
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "no sandbox seam, path root or stand-in in: $*"
exit "$fail"
