#!/usr/bin/env bash
# The README's commands as a new user runs them on a fresh machine: a minimal
# Debian 12 root (debootstrap --variant=minbase) with only git and sudo added,
# a new user who clones the checkout's HEAD and runs, in this order,
#   1. scripts/run.sh on a display (an Xvfb of this machine, so the fresh root
#      gets no X server package from us) until screen MQA08000 is open, then
#      closes the shell as the window manager would;
#   2. scripts/test.sh;
#   3. scripts/package.sh; then scripts/packagetest.sh, from this machine, on
#      the packages it built (a chrooted process gets no user namespace).
# Prints each step's wall time. Needs root and the Debian package registry;
# takes a while, so it runs by hand, not in the tests.
#
#   scripts/freshcheck.sh [--keep]   (--keep: leave the root for a look)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "freshcheck.sh: precisa ser executado como root" >&2; exit 2; }
keep=0
[ "${1:-}" = "--keep" ] && keep=1
need=()
command -v debootstrap >/dev/null || need+=(debootstrap)
command -v Xvfb >/dev/null || need+=(xvfb)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

user=novato
root=$(mktemp -d /var/tmp/mqa-freshroot.XXXXXX)
chmod 755 "$root"
xvfb="" shellpid=""
cleanup() {
    local rc=$?
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    # Whatever the steps left running inside the root goes with it.
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
    done
    for m in tmp/.X11-unix dev/shm dev/pts dev sys proc; do umount -l "$root/$m" 2>/dev/null || true; done
    if [ $keep -eq 1 ]; then
        echo "raiz mantida em $root"
    else
        rm -rf --one-file-system "$root"
    fi
    exit $rc
}
trap cleanup EXIT

step_start=0
step() { step_start=$(date +%s); echo "== $*"; }
took() { echo "   $(($(date +%s) - step_start)) s"; times+=("$(printf '%-46s %5d s' "$1" $(($(date +%s) - step_start)))"); }
times=()
fail() { echo "FALHOU: $*" >&2; exit 1; }

step "raiz Debian 12 mínima em $root"
debootstrap --variant=minbase bookworm "$root" >"$root.debootstrap.log" 2>&1 \
    || { tail -n 20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git sudo \
    ca-certificates >/dev/null 2>&1
in_root useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
git -C "$here" bundle create "$root/tmp/checkout.bundle" HEAD 2>/dev/null
as_user() {
    chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="/home/$user" USER="$user" \
        LANG=C.UTF-8 "$@"
}
in_root /usr/sbin/runuser -u "$user" -- git -c advice.detachedHead=false clone -q /tmp/checkout.bundle "/home/$user/mqa08000"
src=/home/$user/mqa08000
took "raiz mínima, git e sudo"

# The display of a desktop: an X server of this machine, its socket shown in
# the root.
step "scripts/run.sh até a tela MQA08000 abrir, depois fechada"
mkdir -p "$root/tmp/.X11-unix"
chmod 1777 "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 30 dispno <&3 || fail "o Xvfb não iniciou"
runlog=$root/tmp/run.log
chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="/home/$user" USER="$user" LANG=C.UTF-8 \
    DISPLAY=":$dispno" /usr/sbin/runuser -u "$user" -- bash -c "cd $src && exec scripts/run.sh" >"$runlog" 2>&1 &
runpid=$!
data=$root/home/$user/.local/share/mqa08000
opened=0
for _ in $(seq 1 3600); do
    kill -0 "$runpid" 2>/dev/null || break
    if grep -q 'GetVdFilial 200' "$data/appserver.log" 2>/dev/null; then
        opened=1
        break
    fi
    sleep 1
done
[ $opened -eq 1 ] || { tail -n 40 "$runlog" >&2; fail "a tela MQA08000 não abriu"; }
took "run.sh (primeiro uso, até a tela)"
sleep 2
if command -v import >/dev/null; then
    DISPLAY=":$dispno" import -window root "/var/tmp/freshcheck-run.png" 2>/dev/null \
        && echo "   captura da tela: /var/tmp/freshcheck-run.png"
fi
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    [ "$(cat "$p/comm" 2>/dev/null)" = mqashell ] && shellpid=${p#/proc/}
done
[ -n "$shellpid" ] || fail "o shell não está em execução"
kill -TERM "$shellpid"
wait "$runpid" || fail "run.sh terminou com erro ao fechar o shell"
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    [ "$(cat "$p/comm" 2>/dev/null)" = appserver ] && fail "o appserver continuou depois de fechar o shell"
done
kill "$xvfb" 2>/dev/null || true
xvfb=""
umount -l "$root/tmp/.X11-unix"

step "scripts/test.sh"
set +e
as_user /usr/sbin/runuser -u "$user" -- bash -c "cd $src && scripts/test.sh" >"$root/tmp/test.log" 2>&1
rc=$?
set -e
grep -E '^tests: ' "$root/tmp/test.log" | tail -n 1 | sed 's/^/   /'
if [ $rc -ne 0 ]; then
    # The root goes at the end: the whole log stays beside it for a look.
    cp "$root/tmp/test.log" /var/tmp/freshcheck-test.log
    grep -E '\*\*\*(Failed|Timeout)|^FAIL!|sanitizer report' "$root/tmp/test.log" | head -n 20 >&2
    tail -n 30 "$root/tmp/test.log" >&2
    fail "test.sh falhou (registro completo: /var/tmp/freshcheck-test.log)"
fi
took "test.sh"
# The tests use the binaries of PostgreSQL and HAProxy, not their services,
# and leave nothing behind. Every finding is listed before the check fails.
left=()
[ -z "$(ls -A "$root/etc/postgresql" 2>/dev/null)" ] || left+=("um cluster PostgreSQL da distribuição")
for unit in postgresql haproxy; do
    [ ! -e "$root/etc/systemd/system/multi-user.target.wants/$unit.service" ] \
        || left+=("o serviço $unit habilitado")
done
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    case "$(cat "$p/comm" 2>/dev/null)" in
    postgres | haproxy | appserver | Xvfb) left+=("$(cat "$p/comm") em execução") ;;
    esac
done
while IFS= read -r f; do
    left+=("/tmp/${f##*/}")
done < <(find "$root/tmp" -mindepth 1 -maxdepth 1 -newer "$root/tmp/checkout.bundle" \
    ! -name '*.log' ! -name '.X11-unix' ! -name 'runtime-*' 2>/dev/null)
if [ ${#left[@]} -gt 0 ]; then
    printf '   deixou: %s\n' "${left[@]}" >&2
    fail "test.sh não deixou a máquina como a encontrou"
fi

step "scripts/package.sh"
as_user /usr/sbin/runuser -u "$user" -- bash -c "cd $src && scripts/package.sh" >"$root/tmp/package.log" 2>&1 \
    || { tail -n 40 "$root/tmp/package.log" >&2; fail "package.sh falhou"; }
took "package.sh"

# packagetest.sh maps the service's users in a user namespace as the unit's
# PrivateUsers= does, and the kernel makes none for a chrooted process: it
# runs here, on the packages the new user built (in a fresh root of its own).
step "scripts/packagetest.sh com os pacotes feitos na raiz nova"
mapfile -t debs < <(ls "$root/home/$user/mqa08000/build-package/"*.deb 2>/dev/null)
[ ${#debs[@]} -eq 3 ] || fail "package.sh não deixou os três pacotes"
"$here/scripts/packagetest.sh" "${debs[@]}" >/var/tmp/freshcheck-packagetest.log 2>&1 \
    || { tail -n 40 /var/tmp/freshcheck-packagetest.log >&2; fail "packagetest.sh falhou"; }
tail -n 4 /var/tmp/freshcheck-packagetest.log | sed 's/^/   /'
rm -f /var/tmp/freshcheck-packagetest.log
took "packagetest.sh"

echo "== tempos"
printf '   %s\n' "${times[@]}"
echo "freshcheck: tudo passou"
