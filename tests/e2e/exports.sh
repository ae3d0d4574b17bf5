#!/usr/bin/env bash
# libkyru exports exactly its public names: every name listed for this model is defined, nothing of
# the library's internals leaks out, and the build without Bluetooth carries no Bluetooth code.
#   exports.sh LIBKYRU.so MODEL(wexa|kyru) LISTDIR [GUI-BINARY]
set -euo pipefail
lib=$1 model=$2 lists=$3 gui=${4:-}
fail=0
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort -u)

for list in "$lists"/exports-common.txt "$lists/exports-$model.txt"; do
  [ -f "$list" ] || continue
  while read -r name; do
    case "$name" in ''|'#'*) continue ;; esac
    grep -qx "$name" <<<"$exported" || { echo "missing export: $name"; fail=1; }
  done <"$list"
done
if [ -f "$lists/exports-absent-$model.txt" ]; then
  while read -r name; do
    case "$name" in ''|'#'*) continue ;; esac
    grep -qx "$name" <<<"$exported" && { echo "export that this model must not have: $name"; fail=1; }
  done <"$lists/exports-absent-$model.txt"
fi
# Every export is a listed one: a public name that no list carries would go untested here (the
# address sanitizer adds markers of its own for exported variables).
listed=$(for list in "$lists"/exports-common.txt "$lists/exports-$model.txt"; do [ -f "$list" ] && cat "$list"; done |
  grep -vE '^(#|$)' | sort -u || true)
unlisted=$(comm -23 <(grep -vE '^(kyru_|_Z|__odr_asan)' <<<"$exported") <(printf '%s\n' "$listed") || true)
if [ -n "$unlisted" ]; then echo "exports that no list names:"; echo "$unlisted" | head -60; fail=1; fi
# Internals stay hidden: the platform seam and C++ helpers are not part of the interface.
leaks=$(grep -E '^(kyru_|_Z)' <<<"$exported" | grep -vE '^_Z(dl|nw|na)' || true)
if [ -n "$leaks" ]; then echo "internal symbols exported:"; echo "$leaks" | head -20; fail=1; fi

# Names are read demangled: a C++ function's mangled name starts with its length, so a pattern
# anchored at the name's start would never see BTUI_ or bt_ in it. Every name nm knows counts,
# defined or wanted, in the static and the dynamic table.
bluetooth_names() {
  { nm -C "$1" 2>/dev/null || true; nm -C -D "$1" 2>/dev/null || true; } |
    sed -E 's/^[0-9a-fA-F]* *[A-Za-z?-] //' |
    grep -E '(^|[^A-Za-z0-9_])(bt_|BTUI_)|Bluetooth' | sort -u || true
}
if [ "$model" = kyru ]; then
  for bin in "$lib" $gui; do
    bt=$(bluetooth_names "$bin")
    [ -z "$bt" ] || { echo "Bluetooth code in $bin:"; echo "$bt" | head; fail=1; }
    if readelf -d "$bin" | grep NEEDED | grep -qi 'bt'; then echo "$bin needs a Bluetooth library"; fail=1; fi
  done
fi
[ $fail = 0 ] && echo "exports ok ($model)"
exit $fail
