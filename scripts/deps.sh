#!/usr/bin/env bash
# Installs the Debian packages the build, the run and the tests need, when
# any is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev libgl-dev
    libboost-dev libboost-system-dev libsodium-dev libssl-dev
    libpq-dev # the demo data's COPY on PostgreSQL
    libsqlite3-dev # the server turns SQLite's memory statistics off
    sqlite3 # run.sh picks the demo operator with it
    libxlsxwriter-dev # the report's spreadsheet export
)
if [ "${1:-}" = "--test" ]; then
    packages+=(postgresql xvfb xauth x11-utils imagemagick clang libclang-rt-14-dev
               poppler-utils fonts-dejavu-core unzip
               openssl # the TLS tests make their own certificates
               haproxy) # several appserver instances behind it (tests/load)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Instalando pacotes: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
