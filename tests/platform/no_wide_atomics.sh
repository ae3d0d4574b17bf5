#!/usr/bin/env bash
# No 64-bit atomic anywhere, so none in shared memory either. ARMv5 has no 64-bit atomic
# instructions: the compiler turns such an atomic into a call of libatomic's __atomic_*_8 (or the
# generic __atomic_load, when the size is not a power of two), which takes a lock of the calling
# process and so is no atomic at all between two processes sharing the memory. On a 32-bit ARM
# tree this reads every object file for such a call; on a 64-bit PC the same atomics are single
# instructions and the check has nothing to find.
#
#   no_wide_atomics.sh NM TREE
set -uo pipefail
nm=$1 tree=$2
pattern='^(__atomic_[a-z_]+_(8|16)|__sync_[a-z_]+_(8|16)|__atomic_(load|store|exchange|compare_exchange))$'
objects=0 fail=0
while IFS= read -r -d '' o; do
  objects=$((objects + 1))
  found=$("$nm" -u "$o" 2>/dev/null | awk '{print $NF}' | grep -E "$pattern" | sort -u | tr '\n' ' ')
  if [ -n "$found" ]; then
    echo "${o#"$tree"/}: $found"
    fail=1
  fi
done < <(find "$tree" -name '*.o' -path '*/CMakeFiles/*' -print0)
[ "$objects" -gt 0 ] || { echo "no object files under $tree"; exit 1; }
[ "$fail" = 0 ] && echo "$objects object files, no 64-bit atomic"
exit "$fail"
