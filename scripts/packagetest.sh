#!/usr/bin/env bash
# Installs the Debian packages into a fresh, throw-away Debian 12 root
# (debootstrap --variant=minbase; no init system in it), then does what an
# administrator and the service would: `appserver init` with demo data and
# `appserver operator add` as the service's user, the unit's command line
# started by hand under the unit's PrivateUsers= mapping, and the installed
# client (offscreen) run by an ordinary desktop user of the group mqa08000,
# logging in and opening the screen; a user outside the group is told why
# the database cannot be read. Needs root and the Debian package registry;
# takes a few minutes, so it runs by hand, not in the tests. The machine is
# left as it was: the root goes, and debootstrap too when this installed it.
#
#   scripts/packagetest.sh [DEB...]     (default: build them with package.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "packagetest.sh: precisa ser executado como root" >&2; exit 2; }

root=""
server=""
installed_debootstrap=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    if [ -n "$root" ]; then
        for m in dev/pts dev proc proc; do umount -l "$root/$m" 2>/dev/null || true; done
        rm -rf --one-file-system "$root" "$root.debootstrap.log"
    fi
    if [ -n "$installed_debootstrap" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq debootstrap >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

if [ $# -eq 0 ]; then
    built=$("$here/scripts/package.sh") || { echo "packagetest.sh: package.sh falhou" >&2; exit 1; }
    mapfile -t debs < <(printf '%s\n' "$built" | grep '\.deb$')
else
    debs=("$@")
fi
[ "${#debs[@]}" -gt 0 ] || { echo "packagetest.sh: nenhum pacote .deb" >&2; exit 1; }
for d in "${debs[@]}"; do
    [ -f "$d" ] || { echo "packagetest.sh: $d não existe" >&2; exit 1; }
done

if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    installed_debootstrap=1
fi

root=$(mktemp -d /var/tmp/mqa-pkgroot.XXXXXX)
chmod 755 "$root"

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
check_mode() { # path mode owner group
    local got
    got=$(in_root stat -c '%a %U %G' "$1")
    [ "$got" = "$2 $3 $4" ] || fail "$1 tem $got, esperado $2 $3 $4"
}
# The group mqa08000 reaches the main database and nothing else.
check_modes() {
    check_mode /var/lib/mqa08000 710 mqa08000 mqa08000
    check_mode /var/lib/mqa08000/token.secret 600 mqa08000 mqa08000
    check_mode /var/lib/mqa08000/mqa08000.db 640 mqa08000 mqa08000
    check_mode /var/lib/mqa08000/mqa08000-senhas.db 600 mqa08000 mqa08000
}
in_root getent passwd mqa08000 >/dev/null || fail "usuário mqa08000 não criado"
in_root getent group mqa08000 >/dev/null || fail "grupo mqa08000 não criado"
check_modes
in_root test -s /var/lib/mqa08000/token.secret || fail "segredo dos tokens vazio"

echo "== systemd-analyze verify da unidade"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd \
    >/dev/null 2>&1
in_root systemd-analyze verify /usr/lib/systemd/system/mqa08000-appserver.service \
    || fail "a unidade do serviço não passa em systemd-analyze verify"

as_service() { in_root runuser -u mqa08000 -- "$@"; }
private_file() { # path text: a file only the service's user reads
    printf '%s\n' "$2" > "$root$1"
    in_root chown mqa08000:mqa08000 "$1"
    in_root chmod 600 "$1"
}

echo "== appserver init --demo e upgrade como mqa08000"
private_file /var/lib/mqa08000/demo.password senha-de-teste-do-pacote
as_service /usr/sbin/appserver init --config /etc/mqa08000/appserver.ini \
    --demo --projects 50 --demo-password-file /var/lib/mqa08000/demo.password 2>/dev/null
as_service /usr/sbin/appserver upgrade --config /etc/mqa08000/appserver.ini 2>/dev/null
rm -f "$root/var/lib/mqa08000/demo.password"
check_modes

echo "== primeiro operador pelo comando documentado"
private_file /var/lib/mqa08000/admin.password senha-inicial-do-admin
as_service /usr/sbin/appserver operator add ADM0001 --name "Administração" --branch 0001 \
    --password-file /var/lib/mqa08000/admin.password --config /etc/mqa08000/appserver.ini 2>/dev/null \
    || fail "appserver operator add falhou"
private_file /var/lib/mqa08000/admin.password senha-do-admin-trocada
as_service /usr/sbin/appserver operator password ADM0001 \
    --password-file /var/lib/mqa08000/admin.password --config /etc/mqa08000/appserver.ini 2>/dev/null \
    || fail "appserver operator password falhou"
rm -f "$root/var/lib/mqa08000/admin.password"
check_modes

echo "== o serviço, pela linha de comando da unidade, com o mapeamento de PrivateUsers=yes"
# What ProcSubset=pid and ProtectProc=invisible leave of /proc, over the
# root's own /proc (taken away again by the cleanup).
mount -t proc -o subset=pid,hidepid=invisible proc "$root/proc" \
    || fail "não foi possível montar /proc como ProcSubset=pid o deixa"
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/mqa08000-appserver.service")
uid=$(in_root id -u mqa08000)
gid=$(in_root id -g mqa08000)
out="$root/tmp/appserver.out"
log="$root/tmp/appserver.log"
# As systemd does for PrivateUsers=yes: a user namespace in which only root
# and the service's user and group exist (every other owner is nobody). A
# namespace cannot be made inside a chroot, so it is made first. Port 0
# instead of the configured one, so a server of the machine cannot be in the way.
unshare --user -- sh -c 'r=$0 u=$1 g=$2; shift 2
    until [ "$(wc -l </proc/self/gid_map)" -gt 0 ]; do sleep 0.05; done
    exec chroot "$r" /usr/bin/setpriv --reuid="$u" --regid="$g" --clear-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin MQA_PORT=0 "$@"' \
    "$root" "$uid" "$gid" $exec_start >"$out" 2>"$log" &
server=$!
for _ in $(seq 1 50); do
    [ -e "/proc/$server/uid_map" ] && [ "$(readlink "/proc/$server/ns/user")" != "$(readlink /proc/self/ns/user)" ] && break
    sleep 0.1
done
# One write each, as the kernel takes a map only whole.
printf '0 0 1\n%s %s 1\n' "$uid" "$uid" | dd of="/proc/$server/uid_map" bs=4096 iflag=fullblock status=none \
    || fail "não foi possível mapear os usuários do serviço"
printf '0 0 1\n%s %s 1\n' "$gid" "$gid" | dd of="/proc/$server/gid_map" bs=4096 iflag=fullblock status=none \
    || fail "não foi possível mapear os grupos do serviço"
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out" | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$log" >&2; fail "o servidor não iniciou"; }
grep -q "sem permissão\|permission denied\|cannot open" "$log" && { cat "$log" >&2; fail "o servidor não abriu a pasta de estado"; }

# The installed client as a person of the desktop would run it: an ordinary
# user, the packaged settings, the password in a file of its own.
run_client() { # user operator password
    local home
    home=$(in_root getent passwd "$1" | cut -d: -f6)
    printf '%s\n' "$3" > "$root$home/senha"
    in_root chown "$1:" "$home/senha"
    in_root chmod 600 "$home/senha"
    set +e
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin runuser -u "$1" -- \
        env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
        MQA_WEBPORT="$port" MQA_OPERATOR="$2" MQA_PASSWORD_FILE="$home/senha" \
        timeout 15 /usr/bin/mqashell --open MQA08000 >"$root/tmp/shell-$1.log" 2>&1
    set -e
}
desktop=mqa-teste-desktop
outsider=mqa-teste-fora
in_root useradd --create-home --shell /bin/sh --groups mqa08000 "$desktop"
in_root useradd --create-home --shell /bin/sh "$outsider"

echo "== o cliente instalado, como $desktop (grupo mqa08000), entra e abre MQA08000 (offscreen)"
run_client "$desktop" ADM0001 senha-do-admin-trocada
grep -q 'POST /login 200' "$log" || { cat "$log" "$root/tmp/shell-$desktop.log" >&2; fail "o login do cliente instalado não chegou"; }
grep -q 'GetVdFilial 200' "$log" || { cat "$log" "$root/tmp/shell-$desktop.log" >&2; fail "a tela não chamou o servidor"; }

echo "== como $outsider (fora do grupo), a mensagem diz o que falta"
logins=$(grep -c 'POST /login' "$log" || true)
run_client "$outsider" ADM0001 senha-do-admin-trocada
grep -q 'numa pasta que este usuário não pode abrir' "$root/tmp/shell-$outsider.log" \
    || { cat "$root/tmp/shell-$outsider.log" >&2; fail "o cliente fora do grupo não disse por que não leu o banco"; }
[ "$(grep -c 'POST /login' "$log" || true)" = "$logins" ] || fail "o cliente fora do grupo chegou ao login"

in_root userdel --remove "$desktop" 2>/dev/null
in_root userdel --remove "$outsider" 2>/dev/null
echo "pacotes instalados e funcionando:"
for d in "${debs[@]}"; do printf '  %s %s KiB\n' "${d##*/}" "$(du -k "$d" | cut -f1)"; done
