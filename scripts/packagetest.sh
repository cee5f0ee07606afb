#!/usr/bin/env bash
# Installs the Debian packages into a fresh, throw-away Debian 12 root
# (debootstrap --variant=minbase; no init system in it), then does what the
# service would: `appserver init` with demo data as the service's user, the
# unit's command line started by hand, and the installed client (offscreen)
# logging in and opening the screen against it. Needs root and the Debian
# package registry; takes a few minutes, so it runs by hand, not in the tests.
#
#   scripts/packagetest.sh [DEB...]     (default: build them with package.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "packagetest.sh: precisa ser executado como root" >&2; exit 2; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null

if [ $# -eq 0 ]; then
    mapfile -t debs < <("$here/scripts/package.sh" | grep '\.deb$')
else
    debs=("$@")
fi

root=$(mktemp -d /var/tmp/mqa-pkgroot.XXXXXX)
chmod 755 "$root"
cleanup() {
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    for m in dev/pts dev proc; do umount -l "$root/$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== raiz Debian 12 nova em $root"
debootstrap --variant=minbase bookworm "$root" >"$root.debootstrap.log" 2>&1 \
    || { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== apt-get install ${debs[*]##*/}"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
inside=()
for d in "${debs[@]}"; do inside+=("/tmp/debs/${d##*/}"); done
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${inside[@]}" >/dev/null

echo "== o que a instalação deixou"
fail() { echo "FALHOU: $*" >&2; exit 1; }
check_mode() { # path mode owner
    local got
    got=$(in_root stat -c '%a %U' "$1")
    [ "$got" = "$2 $3" ] || fail "$1 tem $got, esperado $2 $3"
}
in_root getent passwd mqa08000 >/dev/null || fail "usuário mqa08000 não criado"
check_mode /var/lib/mqa08000 700 mqa08000
check_mode /var/lib/mqa08000/token.secret 600 mqa08000
check_mode /var/lib/mqa08000/mqa08000.db 600 mqa08000
in_root test -s /var/lib/mqa08000/token.secret || fail "segredo dos tokens vazio"

echo "== systemd-analyze verify da unidade"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd \
    >/dev/null 2>&1
in_root systemd-analyze verify /usr/lib/systemd/system/mqa08000-appserver.service \
    || fail "a unidade do serviço não passa em systemd-analyze verify"

echo "== appserver init --demo como mqa08000"
printf 'senha-de-teste-do-pacote\n' > "$root/var/lib/mqa08000/demo.password"
in_root chown mqa08000:mqa08000 /var/lib/mqa08000/demo.password
in_root chmod 600 /var/lib/mqa08000/demo.password
in_root runuser -u mqa08000 -- /usr/sbin/appserver init --config /etc/mqa08000/appserver.ini \
    --demo --projects 50 --demo-password-file /var/lib/mqa08000/demo.password 2>/dev/null

echo "== o serviço, pela linha de comando da unidade"
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/mqa08000-appserver.service")
out="$root/tmp/appserver.out"
log="$root/tmp/appserver.log"
# Port 0 instead of the configured one, so a server of the machine cannot be in the way.
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin MQA_PORT=0 runuser -u mqa08000 -- $exec_start \
    >"$out" 2>"$log" &
server=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out" | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$log" >&2; fail "o servidor não iniciou"; }

echo "== o cliente instalado entra e abre MQA08000 (offscreen)"
set +e
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    MQA_WEBPORT="$port" MQA_OPERATOR=GER0001-001 \
    MQA_PASSWORD_FILE=/var/lib/mqa08000/demo.password MQA_DB_PATH=/var/lib/mqa08000/mqa08000.db \
    timeout 15 /usr/bin/mqashell --open MQA08000 >"$root/tmp/shell.log" 2>&1
set -e
grep -q 'POST /login 200' "$log" || { cat "$log" "$root/tmp/shell.log" >&2; fail "o login do cliente instalado não chegou"; }
grep -q 'GetVdFilial 200' "$log" || { cat "$log" "$root/tmp/shell.log" >&2; fail "a tela não chamou o servidor"; }
echo "pacotes instalados e funcionando:"
for d in "${debs[@]}"; do printf '  %s %s KiB\n' "${d##*/}" "$(du -k "$d" | cut -f1)"; done
