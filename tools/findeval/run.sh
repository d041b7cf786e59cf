#!/bin/sh
# Measures the find bar's matcher against a reference reading: a made-up list of 230 computers
# (banks' branches, machine rooms, environments, mixed Chinese, letters and digits) and about 3,000
# queries made from it, with the pinyin-pro npm package's reading in context as the reference.
#   tools/findeval/run.sh [build-folder]     (default: build; it must have generated/PinyinData.cpp)
# Prints the rows found and the wrong rows shown, by kind of query; the work files stay in
# $FINDEVAL_WORK (default: a temporary folder), wrong.txt lists the queries that showed extra rows.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${FINDEVAL_WORK:-$(mktemp -d)}
mkdir -p "$work"

if [ ! -d "$work/node_modules/pinyin-pro" ]; then
    (cd "$work" && npm install --silent --no-save --prefix "$work" pinyin-pro@3.29.4 >/dev/null)
fi
# shellcheck disable=SC2046
c++ -O2 -std=gnu++17 -fPIC -I"$root" $(pkg-config --cflags Qt6Core) "$here/find_eval.cpp" \
    "$root/core/FindMatcher.cpp" "$root/core/PinyinTable.cpp" "$build/generated/PinyinData.cpp" \
    $(pkg-config --libs Qt6Core) -o "$work/find_eval"
(cd "$work" && NODE_PATH="$work/node_modules" node "$here/make_set.js")
"$work/find_eval" "$work/rows.tsv" "$work/queries.txt" >"$work/shown.txt"
(cd "$work" && node "$here/score.js" shown.txt wrong.txt)
echo "work files: $work"
