#!/usr/bin/env bash
# The Windows program end to end under Wine, as a user would meet it: the zip is unpacked into a
# fresh Wine prefix, zelvane.exe starts and makes its database, a computer is stored with the
# Linux sqlcipher shell, then it is clicked and connected. A stand-in mstsc.exe of our own
# (tests/win/mstsc) in the prefix's system32 records what the shell passed it and opens the
# "password 51" line with CryptUnprotectData.
# Checks: the window title, the database readable by the Linux shell, the client's parameters, the
# decrypted password, the connection file under %APPDATA%\darav\, and the template written beside
# the program byte for byte.
# Usage: tests/win/connect.sh ZIP FAKE_MSTSC_EXE WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ ${1:-} == --under-xvfb ]]; then
    work=$2
    app=$3
    exe=$app/zelvane.exe
    out=$work/mstsc-out
    log=$work/zelvane.log

    start_program() {
        (cd "$app" && exec "$WINE" "$exe" >>"$log" 2>&1) &
        disown
        # A search can fail with BadWindow when a window goes away while it walks the tree (Wine
        # makes and drops helper windows at start): search again until the deadline.
        local deadline=$((SECONDS + 60))
        wid=
        while [[ -z $wid ]] && ((SECONDS < deadline)); do
            wid=$(xdotool search --onlyvisible --name '^Zelvane V' 2>/dev/null | head -n 1) || true
            [[ -n $wid ]] || sleep 0.2
        done
        [[ -n $wid ]] || fail "no Zelvane window within 60 s"
        title=$(xdotool getwindowname "$wid")
        [[ $title == "Zelvane V1.0" ]] || fail "window title '$title', expected 'Zelvane V1.0'"
        echo "   window '$title' shown"
    }
    stop_program() {
        # Alt+F4 closes the window as a user would (Wine turns it into WM_CLOSE); the close saves
        # the position and closes the database. What has not ended after 15 s is stopped.
        xdotool windowfocus --sync "$wid" 2>/dev/null || true
        xdotool key alt+F4 2>/dev/null || true
        timeout 15 "$WINESERVER" -w || timeout 10 "$WINESERVER" -k || true
    }

    echo "== first start: the program makes its database"
    start_program
    stop_program
    db=$app/darav.prop
    [[ -s $db ]] || fail "no darav.prop beside the program"
    cmp -s "$app/rdptemp.prop" "$root/resources/rdptemp.prop" 2>/dev/null ||
        [[ ! -e $app/rdptemp.prop ]] || fail "rdptemp.prop differs from the default template"

    echo "== the Linux shell opens the database and stores a computer"
    password='Pässwörd 密码 "x'
    key=${ZELVANE_DB_PASSWORD:-Maple.QRT}
    tables=$(printf "PRAGMA key='%s';\nselect name from sqlite_master where type='table' and name<>'sqlite_sequence' order by name;\n" "$key" |
        sqlcipher "$db" | tr '\n' ' ')
    # The designed two, the groups' and the team lists' local copy.
    [[ $tables == "compute computegroup computemember settings teamcompute teamgroup teamgrouplogin teamlist teampassword " ]] ||
        fail "tables in darav.prop: '$tables'"
    printf "PRAGMA key='%s';\ninsert into compute(cname,ipaddress,ipport,account,loginpwd,fullscreen,screenwidth,screenheight,driver,memo) values('测试机','10.1.2.3',3390,'admin','%s',1,1280,1024,1,'');\n" \
        "$key" "${password//\'/\'\'}" | sqlcipher "$db" >/dev/null

    echo "== second start: click the computer, then Connect"
    rm -rf "$out"
    mkdir -p "$out"
    start_program
    # The window shows before its list is read (WM_LOADLIST comes next from the event loop): on a
    # loaded machine a click at once can land on an empty list.
    sleep 2
    # The list starts 95 px below the window's top and 2 px from its left (inside the group box);
    # its first row sits under the header. The Connect button is at the top of the right column.
    xdotool mousemove --window "$wid" 60 128 click 1
    sleep 0.5
    xdotool mousemove --window "$wid" 431 110 click 1
    for _ in $(seq 1 60); do
        [[ -f $out/done.txt ]] && break
        sleep 0.5
    done
    [[ -f $out/done.txt ]] || fail "the stand-in mstsc.exe was not started within 30 s"
    stop_program

    echo "== what the client received"
    rdp=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/darav/1.rdp 2>/dev/null | head -n 1)
    [[ -n $rdp ]] || fail "no %APPDATA%\\darav\\1.rdp in the prefix"
    user=$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$rdp")")")")")
    expected=$(printf '%s\n' "C:\\users\\$user\\AppData\\Roaming\\darav\\1.rdp" "/v:10.1.2.3:3390" "/w:1280" "/h:1024")
    args=$(cat "$out/args.txt")
    [[ $args == "$expected" ]] || fail "mstsc arguments:
$args
expected:
$expected"
    echo "   arguments: $(tr '\n' ' ' <<<"$args")"
    [[ -f $out/password.txt ]] || fail "the password 51 line did not open with CryptUnprotectData"
    [[ $(cat "$out/password.txt") == "$password" ]] || fail "the decrypted password differs from the stored one"
    echo "   password 51 opens to the stored password"
    cmp "$app/rdptemp.prop" "$root/resources/rdptemp.prop" || fail "rdptemp.prop differs from the default template"
    echo "   rdptemp.prop is the default template"
    exit 0
fi

zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mstsc=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$3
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
mkdir -p "$WINEPREFIX/drive_c/Programs"
unzip -q "$zip" -d "$WINEPREFIX/drive_c/Programs"
app=$(ls -d "$WINEPREFIX"/drive_c/Programs/zelvane-*-win64 | head -n 1)
export ZELVANE_FAKE_MSTSC_OUT="Z:${work//\//\\}\\mstsc-out"
export WINE WINESERVER
start=$(date +%s)
status=0
timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" "$here/connect.sh" --under-xvfb "$work" "$app" || status=$?
timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
echo "== Windows connect test took $(($(date +%s) - start)) s"
if ((status != 0)); then
    [[ -f $work/zelvane.log ]] && tail -n 20 "$work/zelvane.log" >&2
    echo "Windows connect test FAILED" >&2
    exit 1
fi
echo "Windows connect test passed"
