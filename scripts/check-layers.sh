#!/usr/bin/env bash
# Checks that includes point one way: a file of a layer includes headers of its own layer and of
# the layers below it, never of a layer above. Prints every offending include; exit 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform core store team connection advert datamodule exchange ui app)
rank() { local i; for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done; echo -1; }
status=0
for layer in "${layers[@]}"; do
    own=$(rank "$layer")
    while IFS=: read -r file line include; do
        target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)\/.*/\1/p' <<<"$include")
        [[ -n $target ]] || continue
        theirs=$(rank "$target")
        if ((theirs > own)); then
            echo "$file:$line: $layer includes $target (above it):$include"
            status=1
        fi
    done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer" --include='*.h' --include='*.cpp' || true)
done
# platform/win is plain Win32: no Qt.
if grep -rn '#[[:space:]]*include[[:space:]]*<Q' platform/win; then
    echo "platform/win includes Qt"
    status=1
fi
((status == 0)) && echo "layers: every include points down"
exit $status
