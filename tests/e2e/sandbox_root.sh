#!/usr/bin/env bash
# The sandbox runs a command as a child of its own init, passes its status back and leaves no root.
set -euo pipefail
sandbox=$1 init=$2
out=$("$sandbox" --init "$init" sh -c 'echo "$KYRU_ROOT"; test -d "$KYRU_ROOT/etc"; test "$PPID" = 1')
[ -n "$out" ] || { echo "no root printed"; exit 1; }
[ ! -e "$out" ] || { echo "root $out left behind"; exit 1; }
set +e
"$sandbox" --init "$init" sh -c 'exit 7'
rc=$?
set -e
[ "$rc" = 7 ] || { echo "status $rc, wanted 7"; exit 1; }
echo "sandbox ok"
