# Sourced by the Windows test scripts: a private PostgreSQL 15 server on 127.0.0.1 for the team
# list tests, which run under Wine and reach it over TCP (tests/PgTestServer, outside server).
#   pg_server_start   makes a cluster in a temporary folder, starts it on a free port and exports
#                     ZELVANE_TEST_PG_PORT and ZELVANE_TEST_PG_ADMIN_PASSWORD (made up for the run;
#                     in no command line)
#   pg_server_stop    stops it by its process id and removes the folder
#   pg_server_halt    stops it by its process id and keeps the folder (a server gone away)
#   pg_server_resume  starts it again on the same folder and port
# As root the server runs as the postgres user (it refuses root).
pg_bin=${ZELVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
pg_dir=
pg_pid=

pg_server_start()
{
    if [[ ! -x $pg_bin/initdb || ! -x $pg_bin/pg_ctl ]]; then
        echo "no PostgreSQL server programs in $pg_bin (scripts/install-deps.sh installs them)" >&2
        return 1
    fi
    local as=()
    pg_dir=$(mktemp -d /tmp/zelvane-winpg-XXXXXX)
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres: "$pg_dir"
        as=(runuser -u postgres --)
    fi
    ZELVANE_TEST_PG_ADMIN_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    (umask 077 && printf '%s\n' "$ZELVANE_TEST_PG_ADMIN_PASSWORD" >"$pg_dir/pw")
    [[ $(id -u) -ne 0 ]] || chown postgres: "$pg_dir/pw"
    if ! "${as[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U zelvane_admin --pwfile "$pg_dir/pw" \
        --auth=scram-sha-256 -E UTF8 --no-locale --no-sync >"$pg_dir/initdb.log" 2>&1; then
        cat "$pg_dir/initdb.log" >&2
        return 1
    fi
    rm -f "$pg_dir/pw"
    # Below the range handed out to outgoing connections, so no client takes it while stopped.
    ZELVANE_TEST_PG_PORT=$(python3 -c '
import random, socket
for _ in range(200):
    p = random.randrange(20000, 32768)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", p))
        except OSError:
            continue
        print(p)
        break
')
    [[ -n $ZELVANE_TEST_PG_PORT ]] || { echo "no free port for PostgreSQL" >&2; return 1; }
    _pg_server_run || return 1
    export ZELVANE_TEST_PG_PORT ZELVANE_TEST_PG_ADMIN_PASSWORD
    echo "== PostgreSQL for the team list tests on 127.0.0.1:$ZELVANE_TEST_PG_PORT (pid $pg_pid)"
}

# Starts the server of $pg_dir on $ZELVANE_TEST_PG_PORT and sets pg_pid.
_pg_server_run()
{
    local as=()
    [[ $(id -u) -ne 0 ]] || as=(runuser -u postgres --)
    if ! "${as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w -t 60 \
        -o "-p $ZELVANE_TEST_PG_PORT -c listen_addresses=127.0.0.1 -k $pg_dir -c fsync=off" start >/dev/null; then
        cat "$pg_dir/log" >&2
        return 1
    fi
    pg_pid=$(head -n 1 "$pg_dir/data/postmaster.pid")
}

pg_server_halt()
{
    [[ -n $pg_pid ]] || return 0
    # SIGINT: fast shutdown; the server removes its pid file as its last step.
    kill -INT "$pg_pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
        [[ -f $pg_dir/data/postmaster.pid ]] || break
        sleep 0.1
    done
    pg_pid=
    [[ ! -f $pg_dir/data/postmaster.pid ]]
}

pg_server_resume()
{
    [[ -z $pg_pid && -n $pg_dir ]] || return 1
    _pg_server_run
}

pg_server_stop()
{
    pg_server_halt || true
    [[ -n $pg_dir ]] || return 0
    rm -rf "${pg_dir:?}"
    pg_dir=
    unset ZELVANE_TEST_PG_PORT ZELVANE_TEST_PG_ADMIN_PASSWORD
}
