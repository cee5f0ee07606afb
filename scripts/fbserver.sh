#!/usr/bin/env bash
# A throw-away Firebird server for the tests.
#
#   fbserver.sh start <envfile>   start one and write its settings into envfile
#   fbserver.sh stop <envfile>    stop the one named in envfile and remove its folder
#   fbserver.sh halt <envfile>    stop it but keep its databases (an outage)
#   fbserver.sh restart <envfile> stop it when running, then start it again
#                                 on the same databases and port
#
# The server runs as the package's unprivileged user firebird when we are
# root, else as the caller. Everything it reads and writes is in a fresh
# folder under ${TMPDIR:-/tmp}: its own firebird.conf (127.0.0.1 and a free
# port only, databases only in its own folder), its own security database
# holding SYSDBA with a random password, its lock and temporary folders. The
# distribution's instance, its settings and its security database are left
# alone. envfile (mode 0600) receives shell lines:
#   MQA_TEST_FB='host=127.0.0.1 port=N user=SYSDBA password=P'
#   MQA_FB_DATA='<folder of the databases>'   (a bare database name lands there)
#   MQA_FB_PID='<server pid>'
set -euo pipefail

fb_user=firebird

die() {
    echo "fbserver.sh: $*" >&2
    exit 1
}

usage() {
    echo "uso: fbserver.sh start|stop|halt|restart <arquivo-de-ambiente>" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
envfile=$2
# shellcheck source=scripts/serverlib.sh
. "$(dirname "$0")/serverlib.sh"

find_root() {
    local d
    for d in /usr/lib/*/firebird/[0-9]*; do
        if [ -f "$d/firebird.msg" ] && [ -d "$d/plugins" ]; then
            echo "$d"
            return 0
        fi
    done
    die "arquivos do Firebird não encontrados em /usr/lib/*/firebird (instale o pacote firebird3.0-server)"
}

find_server() {
    [ -x /usr/sbin/firebird ] || die "/usr/sbin/firebird não encontrado (instale o pacote firebird3.0-server)"
    command -v isql-fb >/dev/null || die "isql-fb não encontrado (instale o pacote firebird3.0-utils)"
}

# Runs a command as the server's user.
as_fb() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$fb_user" --regid="$fb_user" --init-groups --reset-env -- "$@"
    else
        "$@"
    fi
}

# The same in place of the calling (sub)shell: nothing forks on the way, so
# the pid of "(exec_as_fb ...) &" is the command's own.
exec_as_fb() {
    if [ "$(id -u)" -eq 0 ]; then
        exec setpriv --reuid="$fb_user" --regid="$fb_user" --init-groups --reset-env -- "$@"
    fi
    exec "$@"
}

check_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    command -v setpriv >/dev/null || die "setpriv não encontrado (pacote util-linux)"
    getent passwd "$fb_user" >/dev/null || die "o usuário de sistema $fb_user não existe (reinstale firebird3.0-server)"
}



read_env() {
    read_env_vars MQA_TEST_FB MQA_FB_DATA MQA_FB_PID
}

drop_env_lines() {
    drop_env_vars MQA_TEST_FB MQA_FB_DATA MQA_FB_PID
}

# Only folders this script made are ever removed.
is_ours() {
    local data=$1
    case $(basename "$(dirname "$data")") in mqafb.*) ;; *) return 1 ;; esac
    [ "$(basename "$data")" = data ] && [ -f "$(dirname "$data")/root/firebird.conf" ]
}

pid_is_ours() {
    local pid=$1 base=$2
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF -- "FIREBIRD=$base/root"
}

port_of() {
    printf '%s\n' "$1" | sed -n 's/.*port=\([0-9][0-9]*\).*/\1/p'
}

# The server's environment: every file it takes comes from base.
fb_env() {
    local base=$1
    echo "FIREBIRD=$base/root" "FIREBIRD_LOCK=$base/lock" "FIREBIRD_TMP=$base/tmp"
}

write_conf() {
    local base=$1 port=$2
    cat >"$base/root/firebird.conf" <<EOF
# Written by fbserver.sh for one test run.
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
DatabaseAccess = Restrict $base/data;$base/system
SecurityDatabase = $base/system/security3.fdb
UdfAccess = None
ExternalFileAccess = None
AuthServer = Srp256, Srp
UserManager = Srp
WireCrypt = Enabled
IpcName = mqafb_$(basename "$base" | tr -c 'A-Za-z0-9\n' _)
MaxUnflushedWrites = -1
MaxUnflushedWriteTime = -1
EOF
}

# Starts the server and waits until it accepts connections; prints its pid.
fb_start() {
    local base=$1 port=$2 pid _
    # shellcheck disable=SC2046
    (exec_as_fb env $(fb_env "$base") /usr/sbin/firebird >>"$base/server.log" 2>&1 </dev/null) &
    pid=$!
    for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || return 1
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$pid"
            return 0
        fi
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    return 1
}

fb_halt() {
    local base=$1 pid=$2 _
    pid_is_ours "$pid" "$base" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    pid_is_ours "$pid" "$base" && kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
}

set_pid_line() {
    local pid=$1 tmp
    tmp=$(mktemp "$envfile.XXXXXX")
    sed "s/^MQA_FB_PID=.*/MQA_FB_PID='$pid'/" "$envfile" >"$tmp"
    cat "$tmp" >"$envfile"
    rm -f "$tmp"
}

halt() {
    read_env
    [ -n "$MQA_FB_DATA" ] || die "nenhum servidor em $envfile"
    is_ours "$MQA_FB_DATA" || die "recuso parar $MQA_FB_DATA: não foi criada por este script"
    fb_halt "$(dirname "$MQA_FB_DATA")" "$MQA_FB_PID"
}

restart() {
    local base port pid
    read_env
    [ -n "$MQA_FB_DATA" ] || die "nenhum servidor em $envfile"
    is_ours "$MQA_FB_DATA" || die "recuso reiniciar $MQA_FB_DATA: não foi criada por este script"
    base=$(dirname "$MQA_FB_DATA")
    port=$(port_of "$MQA_TEST_FB")
    [ -n "$port" ] || die "porta não encontrada em $envfile"
    fb_halt "$base" "$MQA_FB_PID"
    pid=$(fb_start "$base" "$port") ||
        { tail -n 20 "$base/server.log" >&2 2>/dev/null || true; die "o servidor Firebird não reiniciou"; }
    set_pid_line "$pid"
}

start() {
    local root base port pw pid _
    find_server
    root=$(find_root)
    check_user

    read_env
    if [ -n "$MQA_FB_DATA" ] && is_ours "$MQA_FB_DATA" && pid_is_ours "$MQA_FB_PID" "$(dirname "$MQA_FB_DATA")"; then
        return 0
    fi
    if [ -n "$MQA_FB_DATA" ] && is_ours "$MQA_FB_DATA"; then
        rm -rf "$(dirname "$MQA_FB_DATA")"
    fi

    (umask 077 && touch "$envfile") 2>/dev/null || die "não é possível escrever em $envfile"
    chmod 600 "$envfile"

    base=$(mktemp -d "${TMPDIR:-/tmp}/mqafb.XXXXXX") || die "não foi possível criar a pasta temporária"
    mkdir "$base/root" "$base/data" "$base/system" "$base/lock" "$base/tmp"
    local f
    for f in firebird.msg intl plugins lib UDF plugins.conf; do
        [ -e "$root/$f" ] && ln -s "$root/$f" "$base/root/$f"
    done
    : >"$base/root/databases.conf"
    : >"$base/server.log"
    port=$(free_port) || { rm -rf "$base"; die "nenhuma porta livre em 127.0.0.1"; }
    write_conf "$base" "$port"
    chmod 700 "$base"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$fb_user:" "$base"
    fi
    as_fb test -w "$base/data" ||
        { rm -rf "$base"; die "o usuário $fb_user não alcança $base (escolha outro TMPDIR)"; }

    # The security database, made offline (embedded): the first SYSDBA
    # password is set in it before the server listens.
    pw=$(random_password 24)
    local ok=1
    # shellcheck disable=SC2046
    printf "CREATE DATABASE '%s';\nCREATE USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" \
        "$base/system/security3.fdb" "$pw" |
        as_fb env $(fb_env "$base") isql-fb -q -bail -user SYSDBA >"$base/init.log" 2>&1 || ok=0
    # isql reports a failed statement on its output, not always in its status.
    [ -s "$base/init.log" ] && ok=0
    if [ $ok -eq 0 ]; then
        cat "$base/init.log" >&2
        rm -rf "$base"
        die "não foi possível criar o banco de segurança"
    fi

    # The port can be taken between the check and the start; try a few.
    for _ in 1 2 3 4 5; do
        if pid=$(fb_start "$base" "$port"); then
            break
        fi
        pid=""
        port=$(free_port) || break
        write_conf "$base" "$port"
        [ "$(id -u)" -ne 0 ] || chown "$fb_user:" "$base/root/firebird.conf"
    done
    if [ -z "$pid" ]; then
        tail -n 20 "$base/server.log" "$base/root/firebird.log" >&2 2>/dev/null || true
        rm -rf "$base"
        die "o servidor Firebird não iniciou"
    fi

    drop_env_lines
    {
        echo "MQA_TEST_FB='host=127.0.0.1 port=$port user=SYSDBA password=$pw'"
        echo "MQA_FB_DATA='$base/data'"
        echo "MQA_FB_PID='$pid'"
    } >>"$envfile"
}

stop() {
    local base
    read_env
    [ -n "$MQA_FB_DATA" ] || return 0
    is_ours "$MQA_FB_DATA" || die "recuso remover $MQA_FB_DATA: não foi criada por este script"
    base=$(dirname "$MQA_FB_DATA")
    fb_halt "$base" "$MQA_FB_PID"
    rm -rf "$base"
    drop_env_lines
}

case $action in
    start) start ;;
    stop) stop ;;
    halt) halt ;;
    restart) restart ;;
    *) usage ;;
esac
