#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests.
#
#   pgserver.sh start <envfile>   start one and write its settings into envfile
#   pgserver.sh stop <envfile>    stop the one named in envfile and remove its folder
#   pgserver.sh halt <envfile>    stop it but keep its data (an outage)
#   pgserver.sh restart <envfile> stop it when running, then start it again
#                                 on the same data and port
#
# The server runs as an unprivileged user (mqapg when we are root, else the
# caller), keeps its data in a fresh folder under ${TMPDIR:-/tmp}, listens on a
# free port of 127.0.0.1 only (no Unix socket) and admits only the superuser
# mqa_admin with a random password (scram-sha-256). Any cluster of the
# distribution package is left alone. envfile receives shell lines:
#   MQA_TEST_PG='host=127.0.0.1 port=N user=mqa_admin password=P dbname=postgres'
#   MQA_PG_DATA='<data folder>'
#   MQA_PG_PID='<postmaster pid>'
set -euo pipefail

pg_user=mqapg
pg_admin=mqa_admin

die() {
    echo "pgserver.sh: $*" >&2
    exit 1
}

usage() {
    echo "uso: pgserver.sh start|stop|halt|restart <arquivo-de-ambiente>" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
envfile=$2
# shellcheck source=scripts/serverlib.sh
. "$(dirname "$0")/serverlib.sh"

find_bindir() {
    local d best=""
    for d in /usr/lib/postgresql/*/bin; do
        if [ ! -x "$d/initdb" ] || [ ! -x "$d/pg_ctl" ]; then continue; fi
        best=$(printf '%s\n%s\n' "$best" "$d" | sed '/^$/d' | sort -V | tail -n 1)
    done
    [ -n "$best" ] || die "binários do PostgreSQL não encontrados em /usr/lib/postgresql/*/bin (instale o pacote postgresql)"
    echo "$best"
}

# Runs a command as the server's user.
as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$pg_user" -- "$@"
    else
        "$@"
    fi
}

ensure_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    command -v runuser >/dev/null || die "runuser não encontrado (pacote util-linux)"
    if ! getent passwd "$pg_user" >/dev/null; then
        useradd --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$pg_user" \
            || die "não foi possível criar o usuário de sistema $pg_user"
    fi
}



# Reads our variables from envfile without running anything else in it.
read_env() {
    read_env_vars MQA_TEST_PG MQA_PG_DATA MQA_PG_PID
}

drop_env_lines() {
    drop_env_vars MQA_TEST_PG MQA_PG_DATA MQA_PG_PID
}

# Only folders this script made are ever removed.
is_ours() {
    local data=$1
    case $(basename "$(dirname "$data")") in mqapg.*) ;; *) return 1 ;; esac
    [ "$(basename "$data")" = data ]
}

running() {
    local bindir=$1 data=$2
    [ -d "$data" ] && as_pg "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
}

# Starts the server of data on port; its log goes beside the data folder.
pg_start() {
    local bindir=$1 data=$2 port=$3 base
    base=$(dirname "$data")
    (cd "$base" && as_pg "$bindir/pg_ctl" -D "$data" -l "$base/server.log" -w -t 60 -s \
        -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null 2>&1)
}

pg_halt() {
    local bindir=$1 data=$2
    if running "$bindir" "$data"; then
        as_pg "$bindir/pg_ctl" -D "$data" -m fast -w -t 30 -s stop >/dev/null 2>&1 ||
            as_pg "$bindir/pg_ctl" -D "$data" -m immediate -w -t 30 -s stop >/dev/null 2>&1 || true
    fi
}

halt() {
    local bindir
    read_env
    [ -n "$MQA_PG_DATA" ] || die "nenhum servidor em $envfile"
    bindir=$(find_bindir)
    is_ours "$MQA_PG_DATA" || die "recuso parar $MQA_PG_DATA: não foi criada por este script"
    pg_halt "$bindir" "$MQA_PG_DATA"
}

restart() {
    local bindir port pid
    read_env
    [ -n "$MQA_PG_DATA" ] || die "nenhum servidor em $envfile"
    bindir=$(find_bindir)
    is_ours "$MQA_PG_DATA" || die "recuso reiniciar $MQA_PG_DATA: não foi criada por este script"
    port=$(printf '%s\n' "$MQA_TEST_PG" | sed -n 's/.*port=\([0-9][0-9]*\).*/\1/p')
    [ -n "$port" ] || die "porta não encontrada em $envfile"
    pg_halt "$bindir" "$MQA_PG_DATA"
    pg_start "$bindir" "$MQA_PG_DATA" "$port" ||
        { tail -n 20 "$(dirname "$MQA_PG_DATA")/server.log" >&2 2>/dev/null || true; die "o servidor PostgreSQL não reiniciou"; }
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" -t 30 || die "o servidor não aceita conexões na porta $port"
    pid=$(head -n 1 "$MQA_PG_DATA/postmaster.pid")
    local tmp
    tmp=$(mktemp "$envfile.XXXXXX")
    sed "s/^MQA_PG_PID=.*/MQA_PG_PID='$pid'/" "$envfile" >"$tmp"
    cat "$tmp" >"$envfile"
    rm -f "$tmp"
}

start() {
    local bindir base data port pw pwfile log ctype _
    bindir=$(find_bindir)
    ensure_user

    read_env
    if [ -n "$MQA_PG_DATA" ] && running "$bindir" "$MQA_PG_DATA"; then
        return 0
    fi
    # A server of this envfile that died: its folder goes before a new one starts.
    if [ -n "$MQA_PG_DATA" ] && is_ours "$MQA_PG_DATA"; then
        rm -rf "$(dirname "$MQA_PG_DATA")"
    fi

    touch "$envfile" 2>/dev/null || die "não é possível escrever em $envfile"

    base=$(mktemp -d "${TMPDIR:-/tmp}/mqapg.XXXXXX") || die "não foi possível criar a pasta temporária"
    data=$base/data
    log=$base/server.log
    if [ "$(id -u)" -eq 0 ]; then
        chown "$pg_user:" "$base"
    fi
    chmod 700 "$base"
    as_pg test -w "$base" ||
        { rm -rf "$base"; die "o usuário $pg_user não alcança $base (escolha outro TMPDIR)"; }

    pw=$(random_password 32)
    pwfile=$base/pwfile
    (umask 077 && printf '%s\n' "$pw" >"$pwfile")
    [ "$(id -u)" -ne 0 ] || chown "$pg_user:" "$pwfile"

    ctype=C
    locale -a 2>/dev/null | grep -qix 'c.utf-\?8' && ctype=C.UTF-8

    if ! (cd "$base" && as_pg "$bindir/initdb" -D "$data" -U "$pg_admin" --pwfile="$pwfile" \
            -A scram-sha-256 -E UTF8 --locale=C --lc-ctype="$ctype" --no-sync >"$base/initdb.log" 2>&1); then
        cat "$base/initdb.log" >&2
        rm -rf "$base"
        die "initdb falhou"
    fi
    rm -f "$pwfile"

    as_pg sh -c "cat >'$data/pg_hba.conf'" <<EOF
# Loopback TCP only, password required.
host all all 127.0.0.1/32 scram-sha-256
EOF

    # The port can be taken between the check and the start; try a few.
    for _ in 1 2 3 4 5; do
        port=$(free_port) || { rm -rf "$base"; die "nenhuma porta livre em 127.0.0.1"; }
        if pg_start "$bindir" "$data" "$port"; then
            break
        fi
        port=""
        as_pg "$bindir/pg_ctl" -D "$data" -m immediate -s stop >/dev/null 2>&1 || true
    done
    if [ -z "$port" ]; then
        tail -n 20 "$log" >&2 2>/dev/null || true
        rm -rf "$base"
        die "o servidor PostgreSQL não iniciou"
    fi

    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" -t 30 ||
        { as_pg "$bindir/pg_ctl" -D "$data" -m immediate -s stop || true; rm -rf "$base"; die "o servidor não aceita conexões na porta $port"; }

    local pid
    pid=$(head -n 1 "$data/postmaster.pid")

    drop_env_lines
    {
        echo "MQA_TEST_PG='host=127.0.0.1 port=$port user=$pg_admin password=$pw dbname=postgres'"
        echo "MQA_PG_DATA='$data'"
        echo "MQA_PG_PID='$pid'"
    } >>"$envfile"
}

stop() {
    local bindir _
    read_env
    [ -n "$MQA_PG_DATA" ] || return 0
    bindir=$(find_bindir)
    is_ours "$MQA_PG_DATA" || die "recuso remover $MQA_PG_DATA: não foi criada por este script"

    if running "$bindir" "$MQA_PG_DATA"; then
        as_pg "$bindir/pg_ctl" -D "$MQA_PG_DATA" -m fast -w -t 30 -s stop >/dev/null 2>&1 ||
            as_pg "$bindir/pg_ctl" -D "$MQA_PG_DATA" -m immediate -w -t 30 -s stop >/dev/null 2>&1 || true
    fi
    # Kill a left-over postmaster only when it is surely ours: the pid may
    # have been reused.
    if [ -n "$MQA_PG_PID" ] && kill -0 "$MQA_PG_PID" 2>/dev/null &&
        tr '\0' ' ' <"/proc/$MQA_PG_PID/cmdline" 2>/dev/null | grep -qF -- "$MQA_PG_DATA"; then
        kill -KILL "$MQA_PG_PID" 2>/dev/null || true
    fi
    if [ -n "$MQA_PG_PID" ]; then
        for _ in $(seq 1 50); do
            kill -0 "$MQA_PG_PID" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -rf "$(dirname "$MQA_PG_DATA")"
    drop_env_lines
}

case $action in
    start) start ;;
    stop) stop ;;
    halt) halt ;;
    restart) restart ;;
    *) usage ;;
esac
