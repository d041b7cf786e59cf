#!/bin/sh
# Stand-in for the Remote Desktop client: records how it was started into $ZELVANE_FAKE_CLIENT_OUT.
# Each record is written under a temporary name and renamed, "argv" last, so a reader that sees
# "argv" sees a complete record.
out=${ZELVANE_FAKE_CLIENT_OUT:?}
if [ -f "$1" ]; then echo present > "$out/file.tmp"; else echo missing > "$out/file.tmp"; fi
cat > "$out/stdin.tmp"
env > "$out/env.tmp"
cat /proc/$$/stat > "$out/stat.tmp"
printf '%s\0' "$@" > "$out/argv.tmp"
echo run >> "$out/runs"
mv "$out/file.tmp" "$out/file"
mv "$out/stdin.tmp" "$out/stdin"
mv "$out/env.tmp" "$out/env"
mv "$out/stat.tmp" "$out/stat"
mv "$out/argv.tmp" "$out/argv"
