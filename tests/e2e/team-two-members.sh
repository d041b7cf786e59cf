#!/usr/bin/env bash
# A team's list seen from outside: a private PostgreSQL 15 server on 127.0.0.1 with the team's
# schema and roles, and separate Zelvane instances (zelvane_team_member: the real window and data
# module, offscreen, each with its own HOME and database) joined to it as alice and bob (editors)
# and carol (reader). Checks that a change made in one instance shows in the other within 2 s,
# that conflicting edits are refused without loss, that a removal comes back from the recycle bin,
# that a reader cannot edit, that a dump of the server holds no password, and that the offline
# copy is shown while the server is stopped and the list comes back by itself.
#
# Usage: tests/e2e/team-two-members.sh [BUILD_DIR]   (default: build/ in the repository)
#   BUILD_DIR must hold tests/e2e/zelvane_team_member. ZELVANE_E2E_VERBOSE=1 shows the members'
#   logs also when every check passes.
# Runs as any user; as root the server runs as the postgres user. Everything it starts is stopped
# by its process id and every folder it makes is removed on every way out.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${1:-$REPO/build}"
MEMBER="$BUILD_DIR/tests/e2e/zelvane_team_member"
SEEN_LIMIT_MS=2000
ANSWER_TIMEOUT=30

passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
note() { echo "team-e2e: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# shellcheck source=tests/win/pg-server.sh
source "$REPO/tests/win/pg-server.sh"

TMP=""
declare -A MEMBER_PID=() MEMBER_IN=() MEMBER_OUT=()

show_logs() {
    local f
    for f in "$TMP"/*.log; do
        [ -f "$f" ] || continue
        echo "---- $(basename "$f")"
        tail -n 40 "$f"
    done
    if [ -n "$pg_dir" ] && [ -f "$pg_dir/log" ]; then
        echo "---- server log"
        tail -n 40 "$pg_dir/log"
    fi
}

cleanup() {
    local name pid
    for name in "${!MEMBER_PID[@]}"; do
        pid=${MEMBER_PID[$name]}
        if kill -0 "$pid" 2>/dev/null; then
            { printf 'quit\n' >&"${MEMBER_IN[$name]}"; } 2>/dev/null || true
            for _ in $(seq 1 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    if [ "$failed" -gt 0 ] || [ "${ZELVANE_E2E_VERBOSE:-0}" = 1 ]; then
        [ -z "$TMP" ] || show_logs
    fi
    pg_server_stop
    [ -z "$TMP" ] || rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# A member that died must fail its command, not end the script.
trap '' PIPE

abort() {
    fail "$1"
    echo "$passed passed, $failed failed"
    exit 1
}

[ -x "$MEMBER" ] || abort "no $MEMBER (build it: cmake --build build --target zelvane_team_member)"
for tool in psql pg_dump; do
    [ -x "$pg_bin/$tool" ] || abort "no $pg_bin/$tool (scripts/install-deps.sh installs postgresql)"
done

TMP=$(mktemp -d /tmp/zelvane-team-e2e-XXXXXX)
chmod 700 "$TMP"
pg_server_start || abort "the PostgreSQL server did not start"
DB=team

# A password for each login, made up for this run; they travel only in the environment.
new_password() { head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
ALICE_PW=$(new_password)
BOB_PW=$(new_password)
CAROL_PW=$(new_password)
# A computer's password alice keeps in her own store; it must never reach the server.
KEPT_PW="kept-$(new_password)"

# psql as the administrator; the password comes from the environment, the statements on stdin.
admin_psql() {
    PGPASSWORD=$ZELVANE_TEST_PG_ADMIN_PASSWORD timeout 60 "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 \
        -h 127.0.0.1 -p "$ZELVANE_TEST_PG_PORT" -U zelvane_admin "$@"
}

admin_psql -d postgres -c "create database $DB" >/dev/null || abort "create database"
admin_psql -d "$DB" -f "$REPO/docs/team-server.sql" >/dev/null || abort "docs/team-server.sql did not run"
ALICE_PW=$ALICE_PW BOB_PW=$BOB_PW CAROL_PW=$CAROL_PW admin_psql -d "$DB" >/dev/null <<'SQL' ||
\getenv alice_pw ALICE_PW
\getenv bob_pw BOB_PW
\getenv carol_pw CAROL_PW
create role alice login password :'alice_pw' in role zelvane_editor;
create role bob login password :'bob_pw' in role zelvane_editor;
create role carol login password :'carol_pw' in role zelvane_reader;
SQL
    abort "the logins were not made"
note "server on 127.0.0.1:$ZELVANE_TEST_PG_PORT, database $DB, logins alice, bob (editors), carol (reader)"

# ---- members ----------------------------------------------------------------------------------

# start_member NAME PASSWORD: its own HOME and XDG folders, commands through two fifos.
start_member() {
    local name=$1 password=$2 home="$TMP/$1"
    mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    mkfifo "$TMP/$name.in" "$TMP/$name.out"
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen ZELVANE_AD_URL="http://127.0.0.1:9/" \
        ZELVANE_MEMBER_PG_PASSWORD="$password" \
        "$MEMBER" "$home/program" <"$TMP/$name.in" >"$TMP/$name.out" 2>"$TMP/$name.log" &
    MEMBER_PID[$name]=$!
    local fd
    exec {fd}>"$TMP/$name.in"
    MEMBER_IN[$name]=$fd
    exec {fd}<"$TMP/$name.out"
    MEMBER_OUT[$name]=$fd
    local line=""
    IFS= read -r -t 60 line <&"${MEMBER_OUT[$name]}"
    [ "$line" = ready ] || abort "$name did not start (pid ${MEMBER_PID[$name]})"
    note "$name started (pid ${MEMBER_PID[$name]})"
}

# ask NAME COMMAND...: sends one command and sets ANSWER to the line it answered.
ANSWER=""
ask() {
    local name=$1
    shift
    ANSWER=""
    if ! printf '%s\n' "$*" >&"${MEMBER_IN[$name]}"; then
        ANSWER="err $name is gone"
        return 1
    fi
    if ! IFS= read -r -t "$ANSWER_TIMEOUT" ANSWER <&"${MEMBER_OUT[$name]}"; then
        ANSWER="err no answer from $name to \"$*\" within ${ANSWER_TIMEOUT} s"
        return 1
    fi
    [[ $ANSWER == ok* ]]
}

# rows_of NAME: the team's rows NAME shows now, one string ("a|b|c").
rows_of() {
    ask "$1" rows && ROWS=${ANSWER#ok } || ROWS="?"
    [ "$ROWS" != ok ] || ROWS=""
}
# check STATUS PASS-TEXT FAIL-TEXT: one verdict from the status of the test before it.
check() {
    if [ "$1" -eq 0 ]; then pass "$2"; else fail "$3"; fi
}

# has_row yes|no ROW: whether ROW is (or is not) among the last rows read.
has_row() {
    local present=no
    [[ "|$ROWS|" != *"|$2|"* ]] || present=yes
    [ "$present" = "$1" ]
}

# await_row NAME yes|no ROW WHAT: polls NAME's rows every 100 ms until ROW is there (or gone);
# fails when that takes longer than SEEN_LIMIT_MS.
await_row() {
    local name=$1 want=$2 row=$3 what=$4 started elapsed
    started=$(now_ms)
    while :; do
        rows_of "$name"
        elapsed=$(($(now_ms) - started))
        if has_row "$want" "$row"; then
            if [ "$elapsed" -le "$SEEN_LIMIT_MS" ]; then
                pass "$what: seen by $name after $elapsed ms"
            else
                fail "$what: seen by $name only after $elapsed ms (limit $SEEN_LIMIT_MS ms)"
            fi
            return 0
        fi
        if [ "$elapsed" -gt 10000 ]; then
            fail "$what: not seen by $name within 10 s (rows: $ROWS)"
            return 1
        fi
        sleep 0.1
    done
}

# do_ok NAME WHAT COMMAND...: a command that must succeed.
do_ok() {
    local name=$1 what=$2
    shift 2
    if ask "$name" "$@"; then
        return 0
    fi
    fail "$what ($name: $ANSWER)"
    return 1
}

start_member alice "$ALICE_PW"
start_member bob "$BOB_PW"
for m in alice bob; do
    if ask "$m" join 运维 127.0.0.1 "$ZELVANE_TEST_PG_PORT" "$DB" "$m"; then
        pass "$m joined through 工具 → 团队列表… ($ANSWER)"
    else
        abort "$m could not join: $ANSWER"
    fi
done

# ---- changes seen across instances ------------------------------------------------------------

do_ok alice "add in alice" add web-01 10.0.0.11 administrator "$KEPT_PW" &&
    await_row bob yes web-01 "add in alice"
do_ok bob "edit in bob" edit web-01 web-02 &&
    await_row alice yes web-02 "edit in bob"
do_ok alice "removal in alice" remove web-02 &&
    await_row bob no web-02 "removal in alice"
if do_ok bob "restore in bob" restore web-02; then
    pass "bob brought web-02 back from 团队回收站"
    await_row alice yes web-02 "restore in bob"
fi

# ---- conflicting edits ------------------------------------------------------------------------

CONFLICT="该计算机已被他人修改，已显示最新内容。"
if do_ok alice "alice opens the editor" hold web-02; then
    do_ok bob "bob's edit while alice edits" edit web-02 web-03
    # alice's editor was opened on the older version: her save must be refused.
    if ask alice save web-alice; then
        if [[ $ANSWER == *"box=$CONFLICT"* && $ANSWER == *"open=1 shown=web-03 "* ]]; then
            pass "alice's save from the older version refused with the message, bob's row shown ($ANSWER)"
        else
            fail "alice's save from the older version: $ANSWER"
        fi
    else
        fail "alice's save: $ANSWER"
    fi
fi
stored=$(admin_psql -d "$DB" -At -c "select cname || ' ' || changed_by from zelvane.compute where deleted_at is null order by cname")
if [ "$stored" = "web-03 bob" ]; then
    pass "the server keeps bob's edit (web-03, changed by bob)"
else
    fail "the server holds \"$stored\" after the conflict, expected \"web-03 bob\""
fi
await_row alice yes web-03 "bob's edit after the conflict"
rows_of alice
has_row no web-alice
check $? "alice's refused edit is in no list" "alice shows her refused edit: $ROWS"

# ---- a reader --------------------------------------------------------------------------------

start_member carol "$CAROL_PW"
if ask carol join 运维 127.0.0.1 "$ZELVANE_TEST_PG_PORT" "$DB" carol; then
    await_row carol yes web-03 "the list as read by carol"
    if ask carol canedit web-03 && [[ $ANSWER == "ok 0 "?* ]]; then
        pass "carol (zelvane_reader) cannot edit: 修改 disabled, tooltip \"${ANSWER#ok 0 }\""
    else
        fail "carol's 修改: $ANSWER"
    fi
    if ask carol remove web-03; then
        fail "carol removed web-03"
    else
        pass "carol's 移除 refused ($ANSWER)"
    fi
    rows_of bob
    has_row yes web-03
    check $? "web-03 still there for bob" "bob's rows after carol: $ROWS"
else
    fail "carol could not join: $ANSWER"
fi

# ---- no password on the server ----------------------------------------------------------------

dump="$TMP/team.sql"
if PGPASSWORD=$ZELVANE_TEST_PG_ADMIN_PASSWORD timeout 60 "$pg_bin/pg_dump" -h 127.0.0.1 \
    -p "$ZELVANE_TEST_PG_PORT" -U zelvane_admin -d "$DB" >"$dump" && [ -s "$dump" ]; then
    leaked=""
    for pw in "$ALICE_PW" "$BOB_PW" "$CAROL_PW" "$KEPT_PW"; do
        ! grep -qF -- "$pw" "$dump" || leaked="$leaked ${pw:0:4}…"
    done
    grep -qF web-03 "$dump" || leaked="$leaked (the dump lacks the rows themselves)"
    if [ -z "$leaked" ]; then
        pass "pg_dump of $DB ($(wc -c <"$dump") bytes) holds none of the 4 passwords"
    else
        fail "pg_dump of $DB:$leaked"
    fi
else
    fail "pg_dump of $DB failed"
fi
rm -f "$dump"

# ---- the server stopped and started again -----------------------------------------------------

rows_of alice
before=$ROWS
# Timed from the stop command: the server closes its connections during the fast shutdown.
started=$(now_ms)
pg_server_halt || fail "the server did not stop"
offline=""
while [ $(($(now_ms) - started)) -le 15000 ]; do
    if ask alice status && [[ $ANSWER == *（离线）* ]]; then
        offline=${ANSWER#ok }
        break
    fi
    sleep 0.1
done
if [ -n "$offline" ]; then
    pass "server stopped: alice shows \"$offline\" $(($(now_ms) - started)) ms after the stop command"
else
    fail "server stopped: alice's status after 15 s: $ANSWER"
fi
rows_of alice
[ "$ROWS" = "$before" ]
check $? "offline, alice still lists \"$ROWS\"" "offline rows \"$ROWS\", before \"$before\""
if ask alice canedit web-03 && [[ $ANSWER == "ok 0 "* ]]; then
    pass "offline, 修改 is disabled (${ANSWER#ok 0 })"
else
    fail "offline 修改: $ANSWER"
fi

if pg_server_resume; then
    started=$(now_ms)
    online=""
    while [ $(($(now_ms) - started)) -le 30000 ]; do
        if ask alice status && [[ $ANSWER != *（离线）* ]]; then
            online=${ANSWER#ok }
            break
        fi
        sleep 0.1
    done
    if [ -n "$online" ]; then
        pass "server started again: alice back to \"$online\" by herself after $(($(now_ms) - started)) ms"
    else
        fail "server started again: alice's status after 30 s: $ANSWER"
    fi
    rows_of alice
    [ "$ROWS" = "$before" ]
    check $? "nothing lost: alice lists \"$ROWS\"" "after the restart \"$ROWS\", before \"$before\""
    # Both follow the server again: bob waits for his own reconnection, then a change travels.
    for _ in $(seq 1 300); do
        ask bob status && [[ $ANSWER != *（离线）* ]] && break
        sleep 0.1
    done
    do_ok bob "add in bob after the restart" add db-01 10.0.0.21 &&
        await_row alice yes db-01 "add in bob after the restart"
else
    fail "the server did not start again"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
