#!/usr/bin/env bash
# The one list of the Debian packages that the build, the run and the tests
# need. Installs the missing ones (apt-get as root, or through sudo).
#
#   scripts/deps.sh [--test]          install what is missing (--test: the tests' too)
#   scripts/deps.sh [--test] --list   print the list, one package a line
#
# The build checks at configure time that every file it takes from the system
# belongs to a package this list brings in (cmake/systempackages.cmake).
set -euo pipefail

test=0 list=0
for a in "$@"; do
    case "$a" in
    --test) test=1 ;;
    --list) list=1 ;;
    *) echo "uso: deps.sh [--test] [--list]" >&2; exit 2 ;;
    esac
done

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev libgl-dev
    libboost-dev libboost-system-dev libsodium-dev libssl-dev
    libpq-dev # the demo data's COPY on PostgreSQL
    libsqlite3-dev # the server turns SQLite's memory statistics off
    sqlite3 # run.sh picks the demo operator with it
    libxlsxwriter-dev # the report's spreadsheet export
    zlib1g-dev # xlsxwriter.pc links -lz, and libxlsxwriter-dev does not bring it
    file # CPack's Debian generator reads the binaries' types with it
    qt6-translations-l10n # Qt's own dialogs and buttons in Portuguese
)
if [ $test -eq 1 ]; then
    packages+=(postgresql xvfb xauth x11-utils imagemagick clang libclang-rt-14-dev
               poppler-utils fonts-dejavu-core unzip
               openssl # the TLS tests make their own certificates
               haproxy # several appserver instances behind it (tests/load)
               firebird3.0-server firebird3.0-utils libqt6sql6-ibase # the third database (scripts/fbserver.sh)
               python3-reportlab) # the report benchmark's peer program
fi

if [ $list -eq 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Instalando pacotes: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "Faltam pacotes (${missing[*]}) e não há sudo: instale-os como root." >&2
        exit 1
    }
    SUDO=(sudo)
fi

# The tests use only the binaries of the database servers and of the balancer:
# while installing, no service starts and no default cluster is created, and
# afterwards neither is enabled at boot.
policy=/usr/sbin/policy-rc.d
nocluster=/etc/postgresql-common/createcluster.d/zz-mqa08000-deps.conf
undo=()
cleanup() { [ ${#undo[@]} -eq 0 ] || "${SUDO[@]}" rm -f "${undo[@]}"; }
trap cleanup EXIT
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$policy" >/dev/null
    "${SUDO[@]}" chmod 755 "$policy"
    undo+=("$policy")
fi
if [ ! -e "$nocluster" ]; then
    "${SUDO[@]}" mkdir -p "${nocluster%/*}"
    echo "create_main_cluster = false" | "${SUDO[@]}" tee "$nocluster" >/dev/null
    undo+=("$nocluster")
fi

# Firebird's package asks for a SYSDBA password of the distribution's
# instance, which the tests never use: empty makes it a random one, unasked.
for p in "${missing[@]}"; do
    if [ "$p" = firebird3.0-server ]; then
        echo "firebird3.0-server shared/firebird/sysdba_password/first_install password " |
            "${SUDO[@]}" debconf-set-selections
    fi
done

"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

for p in "${missing[@]}"; do
    case "$p" in
    firebird3.0-server) p=firebird3.0 ;& # its service is named after the version
    postgresql | haproxy)
        if command -v systemctl >/dev/null; then
            "${SUDO[@]}" systemctl disable --quiet "$p.service" 2>/dev/null || true
        fi
        # Without systemd (a container, a chroot) the package still links its
        # unit into the boot targets; those links are what enabling is.
        for link in /etc/systemd/system/*.wants/"$p".service; do
            if [ -L "$link" ]; then "${SUDO[@]}" rm -f "$link"; fi
        done
        if command -v update-rc.d >/dev/null && [ -e "/etc/init.d/$p" ]; then
            "${SUDO[@]}" update-rc.d "$p" disable >/dev/null 2>&1 || true
        fi
        ;;
    esac
done
exit 0
