#!/usr/bin/env bash
# The per-user installer under Wine, as an administrator deploying it silently would meet it:
#   1. setup.exe /S into a fresh prefix: the program's files (the zip's, one for one) under
#      %LOCALAPPDATA%\Programs\Zelvane, the Start-menu shortcut, no desktop shortcut, the uninstall
#      entry under HKCU with its values;
#   2. the installed program starts, makes darav.prop beside itself and connects through the
#      stand-in mstsc.exe (the checks of tests/win/connect.sh, run on the installed folder);
#   3. installing again over it keeps darav.prop with its row and the user's changed rdptemp.prop;
#   4. uninstall.exe /S removes the program, its shortcut and its entry, and keeps the list, the
#      template and a file of the user's;
#   5. installed once more, uninstall.exe /S /REMOVELIST removes the list and the template too, and
#      still keeps the user's file;
#   6. uninstalled by hand: the uninstaller asks whether to keep the list; Return (the default)
#      keeps it, "n" removes it.
# Usage: tests/win/installer.sh SETUP_EXE ZIP FAKE_MSTSC_EXE WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ ${1:-} == --uninstall-answering ]]; then
    # On a virtual screen: the uninstaller as a user meets it. Its confirmation page, then the
    # question whether to keep the list, answered with KEY (Return takes the default), then its
    # last page, each closed with the key a user would press.
    key=$2
    uninstaller=$3
    "$WINE" "$uninstaller" >>"$4" 2>&1 &
    windows() { xdotool search --onlyvisible --name 'Zelvane' 2>/dev/null || true; }
    press() { # press WINDOW KEY
        xdotool windowfocus --sync "$1" 2>/dev/null || true
        xdotool key --window "$1" "$2" 2>/dev/null || true
    }
    deadline=$((SECONDS + 60))
    page=
    while [[ -z $page ]] && ((SECONDS < deadline)); do
        page=$(windows | head -n 1)
        [[ -n $page ]] || sleep 0.3
    done
    [[ -n $page ]] || fail "the uninstaller showed no window"
    sleep 1
    press "$page" Return
    question=
    while [[ -z $question ]] && ((SECONDS < deadline)); do
        question=$(windows | grep -vx "$page" | head -n 1) || true
        [[ -n $question ]] || sleep 0.3
    done
    [[ -n $question ]] || fail "the uninstaller did not ask whether to keep the list"
    sleep 1
    press "$question" "$key"
    # The last page's button closes once the files are removed.
    while [[ -n $(windows) ]] && ((SECONDS < deadline)); do
        sleep 1
        for w in $(windows); do press "$w" Return; done
    done
    [[ -z $(windows) ]] || fail "the uninstaller did not finish"
    exit 0
fi
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

setup=$(abs "$1")
zip=$(abs "$2")
mstsc=$(abs "$3")
work=$4
version=$(sed -n 's/^project([^)]*VERSION[[:space:]]\{1,\}\([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
missing=()
for tool in xdotool:xdotool unzip:unzip sqlcipher:sqlcipher xvfb-run:xvfb; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi

# A fresh prefix every run: nothing of an earlier run may help.
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
wine_dir=$work
# shellcheck source=tests/win/wine-env.sh
source "$here/wine-env.sh"
wine_prefix_ready
cp "$mstsc" "$WINEPREFIX/drive_c/windows/system32/mstsc.exe"
export ZELVANE_FAKE_MSTSC_OUT="Z:${work//\//\\}\\mstsc-out"
export WINE WINESERVER
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvane'
start=$(date +%s)

run_windows() { # a Windows program to its end, and every process it started
    timeout 300 "$WINE" "$@" >>"$work/wine.log" 2>&1 || fail "'$*' exited with $?"
    timeout 120 "$WINESERVER" -w || true
}
reg_value() { # reg_value NAME: the data of one value of the uninstall entry
    timeout 60 "$WINE" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
user_dir=
for d in "$WINEPREFIX"/drive_c/users/*/; do
    [[ $(basename "$d") == Public ]] || {
        user_dir=${d%/}
        break
    }
done
[[ -n $user_dir ]] || fail "no user folder in the prefix"
user=$(basename "$user_dir")
app=$user_dir/AppData/Local/Programs/Zelvane
win_app="C:\\users\\$user\\AppData\\Local\\Programs\\Zelvane"
start_menu=$user_dir/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
program_files() { (cd "$app" && find . -type f ! -name darav.prop ! -name rdptemp.prop | sed 's|^\./||' | LC_ALL=C sort); }

echo "== 1. silent install into a fresh prefix"
run_windows "$setup" /S
[[ -f $app/zelvane.exe ]] || fail "no zelvane.exe in $win_app"
expected=$( (unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||'; echo uninstall.exe) | LC_ALL=C sort)
[[ $(program_files) == "$expected" ]] || fail "installed files differ from the zip's:
$(diff <(echo "$expected") <(program_files) || true)"
echo "   $(wc -l <<<"$expected") files, the zip's and uninstall.exe"
[[ -f $start_menu/Zelvane.lnk ]] || fail "no Start-menu shortcut Zelvane.lnk"
grep -aq 'zelvane.exe' "$start_menu/Zelvane.lnk" || fail "the Start-menu shortcut does not name zelvane.exe"
[[ -z $(find "$user_dir" "$HOME" -path '*Desktop*' -name 'Zelvane.lnk' 2>/dev/null) ]] ||
    fail "a desktop shortcut was made, though it is off by default"
declare -A want=(
    [DisplayName]=Zelvane
    [DisplayVersion]=$version
    [Publisher]="The Zelvane developers"
    [DisplayIcon]="$win_app\\zelvane.exe,0"
    [InstallLocation]=$win_app
    [UninstallString]="\"$win_app\\uninstall.exe\""
    [QuietUninstallString]="\"$win_app\\uninstall.exe\" /S"
    [NoModify]=0x1
    [NoRepair]=0x1
)
for name in "${!want[@]}"; do
    got=$(reg_value "$name")
    [[ $got == "${want[$name]}" ]] || fail "uninstall entry $name is '$got', expected '${want[$name]}'"
done
size=$(reg_value EstimatedSize)
((size > 1000)) || fail "uninstall entry EstimatedSize is '$size' KiB"
echo "   Start-menu shortcut, no desktop shortcut, uninstall entry in HKCU (EstimatedSize $((size)) KiB)"

echo "== 2. the installed program makes its list and connects"
timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" "$here/connect.sh" --under-xvfb "$work" "$app" ||
    fail "the installed program did not pass the connect checks"
timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
db_key=${ZELVANE_DB_PASSWORD:-Maple.QRT}
rows() { printf "PRAGMA key='%s';\nselect cname from compute;\n" "$db_key" | sqlcipher "$app/darav.prop" | tr '\n' ' '; }
[[ $(rows) == "测试机 " ]] || fail "rows in darav.prop before the upgrade: '$(rows)'"

echo "== 3. installing again keeps the list and the template"
printf 'audiomode:i:2\r\n' >>"$app/rdptemp.prop"
cp "$app/darav.prop" "$work/darav.before"
cp "$app/rdptemp.prop" "$work/rdptemp.before"
run_windows "$setup" /S
cmp -s "$app/darav.prop" "$work/darav.before" || fail "the upgrade changed darav.prop"
cmp -s "$app/rdptemp.prop" "$work/rdptemp.before" || fail "the upgrade replaced the user's rdptemp.prop"
[[ $(rows) == "测试机 " ]] || fail "rows in darav.prop after the upgrade: '$(rows)'"
[[ $(program_files) == "$expected" ]] || fail "files after the upgrade differ from the zip's"
echo "   darav.prop (one row) and the changed rdptemp.prop kept"

echo "== 4. silent uninstall keeps the list"
echo "the user's own notes" >"$app/notes.txt"
run_windows "$app/uninstall.exe" /S
left=$(cd "$app" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[[ $left == "darav.prop notes.txt rdptemp.prop " ]] || fail "left in the program folder: '$left'"
cmp -s "$app/darav.prop" "$work/darav.before" || fail "the uninstaller changed darav.prop"
[[ ! -e $start_menu/Zelvane.lnk ]] || fail "the Start-menu shortcut is still there"
if timeout 60 "$WINE" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "   program, shortcut and entry removed; darav.prop, rdptemp.prop and the user's file kept"

echo "== 5. /REMOVELIST removes the list as well"
run_windows "$setup" /S
run_windows "$app/uninstall.exe" /S /REMOVELIST
left=$(cd "$app" && find . -mindepth 1 | sed 's|^\./||' | tr '\n' ' ')
[[ $left == "notes.txt " ]] || fail "left after /REMOVELIST: '$left'"
echo "   darav.prop and rdptemp.prop removed, the user's file kept"

for answer in Return:kept n:removed; do
    echo "== 6. uninstalling by hand, the question answered with ${answer%%:*}"
    run_windows "$setup" /S
    cp "$work/darav.before" "$app/darav.prop"
    cp "$work/rdptemp.before" "$app/rdptemp.prop"
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$here/installer.sh" --uninstall-answering \
        "${answer%%:*}" "$app/uninstall.exe" "$work/wine.log" || fail "the uninstaller could not be driven"
    timeout 120 "$WINESERVER" -w || true
    left=$(cd "$app" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    if [[ ${answer#*:} == kept ]]; then
        [[ $left == "darav.prop notes.txt rdptemp.prop " ]] || fail "left after keeping the list: '$left'"
    else
        [[ $left == "notes.txt " ]] || fail "left after removing the list: '$left'"
    fi
    echo "   the list ${answer#*:}, the program removed, the user's file kept"
done

timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
echo "== Windows installer test took $(($(date +%s) - start)) s"
echo "Windows installer test passed"
