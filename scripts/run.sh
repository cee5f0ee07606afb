#!/usr/bin/env bash
# Builds and runs the system on its embedded default: a SQLite demo database
# in the user's data folder, the application server on a free loopback port,
# and the shell, logged in as a demo operator, with screen MQA08000 open.
# Closing the shell stops the server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The shell is a window: without a display Qt would only abort, after the build.
has_display() {
    case "${QT_QPA_PLATFORM:-}" in offscreen* | minimal* | vnc* | eglfs* | linuxfb*) return 0 ;; esac
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then return 0; fi
    [ -n "${DISPLAY:-}" ] || return 1
    case "$DISPLAY" in
    :*)
        local n=${DISPLAY#:}
        n=${n%%.*}
        [ -S "/tmp/.X11-unix/X$n" ]
        ;;
    *) return 0 ;;
    esac
}
if ! has_display; then
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "run.sh: não há tela gráfica (a variável DISPLAY não está definida)." >&2
    else
        echo "run.sh: a tela gráfica $DISPLAY não está disponível." >&2
    fi
    echo "Execute numa sessão gráfica, ou num X virtual (pacote xvfb): xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

"$here/scripts/deps.sh"
export BUILD_DIR=${BUILD_DIR:-$here/build}
# Only what runs here; the tests and the benchmarks build on their own command.
TARGETS="appserver mqashell Pkg_mqa08000" "$here/scripts/build.sh"
bin=$BUILD_DIR/bin

data=${XDG_DATA_HOME:-$HOME/.local/share}/mqa08000
mkdir -p "$data"
chmod 700 "$data"
umask 077

server_ini=$data/appserver.ini
shell_ini=$data/mqashell.ini
ready=$data/.pronto

# Picks the demo operator: an active operator who manages the most projects.
demo_operator() {
    local db=$1 sql="SELECT o.CDOPERADOR FROM OPERADOR o JOIN PROJETO p ON p.CDOPERESPRJ = o.CDOPERADOR
        WHERE o.IDOPERATIVO = 'A' GROUP BY o.CDOPERADOR ORDER BY COUNT(*) DESC, o.CDOPERADOR LIMIT 1;"
    sqlite3 -readonly "$db" "$sql"
}

if [ ! -f "$ready" ]; then
    echo "Primeiro uso: criando o banco de demonstração em $data"
    rm -f "$data/mqa08000.db" "$data/mqa08000-senhas.db"
    # Secrets are generated here, never taken from the code.
    head -c 48 /dev/urandom | base64 -w0 > "$data/token.secret"
    LC_ALL=C tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 20 > "$data/demo.password" || true
    cat > "$server_ini" <<INI
[server]
listen=127.0.0.1
port=0
secretFile=token.secret

[database]
driver=QSQLITE
path=mqa08000.db
authPath=mqa08000-senhas.db
INI
    "$bin/appserver" init --config "$server_ini" --demo --demo-password-file "$data/demo.password"
    operator=$(demo_operator "$data/mqa08000.db")
    if [ -z "$operator" ]; then
        echo "Não foi possível escolher o operador de demonstração." >&2
        exit 1
    fi
    cat > "$shell_ini" <<INI
[Server]
WebURL=127.0.0.1

[Database]
Driver=QSQLITE
Path=mqa08000.db

[Login]
Operator=$operator
PasswordFile=demo.password
INI
    touch "$ready"
fi

# A data folder from an earlier release gets this release's schema first.
"$bin/appserver" upgrade --config "$server_ini" 2>>"$data/appserver.log" >/dev/null \
    || { echo "Não foi possível atualizar o banco de demonstração; veja $data/appserver.log" >&2; exit 1; }

out=$(mktemp)
"$bin/appserver" --config "$server_ini" >"$out" 2>>"$data/appserver.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$out"' EXIT

port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out" | head -n1)
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || { echo "O servidor de aplicação não iniciou; veja $data/appserver.log" >&2; exit 1; }
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "O servidor de aplicação não respondeu a tempo; veja $data/appserver.log" >&2
    exit 1
fi

"$bin/mqashell" --config "$shell_ini" --web-port "$port" --modules "$BUILD_DIR/modules" \
    --open MQA08000 "$@"
