#!/bin/sh
# The settings getters and setters (and initCfg) give 1 for success and 0 for failure. A caller that
# compares their result with 0 has read that convention backwards more than once, so every caller
# compares with 1 (or tests the result as a truth value). The names come from the library's
# headers, less getNetworkSettings and setNetworkSettings, which follow the network-file convention.
# Usage: settings_results.sh SOURCE_ROOT
root=${1:?source root}
names=$(sed -n 's/^KYRU_API int \(\(get\|set\)[A-Za-z0-9]*\|initCfg\)(.*/\1/p' \
    "$root/include/kyru/settings.h" "$root/include/kyru/settings_bluetooth.h" "$root/include/kyru/status.h" \
    "$root/include/kyru/cfgblock.h" | grep -v -x -e getNetworkSettings -e setNetworkSettings | sort -u)
[ -n "$names" ] || { echo "no getter names found under $root/include/kyru" >&2; exit 2; }
alternation=$(echo "$names" | paste -sd '|' -)
hits=$(grep -rnE "\\b($alternation)[[:space:]]*\\(([^()]|\\([^()]*\\))*\\)[[:space:]]*[!=]=[[:space:]]*0\\b" \
    "$root/gui" "$root/sim" "$root/lib" "$root/tests" "$root/bench" "$root/fuzz" --include='*.cpp' --include='*.h')
if [ -n "$hits" ]; then
    echo "settings getter or setter compared with 0 (success is 1):" >&2
    echo "$hits" >&2
    exit 1
fi
echo "$(echo "$names" | wc -l) getters and setters checked"
