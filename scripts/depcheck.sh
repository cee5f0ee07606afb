#!/usr/bin/env bash
# Checks that every file in LISTFILE (one path a line, from the build's
# configure step) belongs to a Debian package that scripts/deps.sh brings in:
# a package it lists, or one of their dependencies, as apt installs them.
# A line "missing:NAME:WHO" is a library WHO names that was not found at all.
#
#   scripts/depcheck.sh LISTFILE [--test]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
listfile=$1
shift
mapfile -t listed < <("$here/scripts/deps.sh" --list "$@")

# What apt brings in with the listed packages: their Depends and Pre-Depends,
# followed through the installed packages (a virtual name through whoever
# provides it).
closure=$(
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
        awk -F'\t' -v roots="${listed[*]}" '
        function clean(s) { sub(/^[ \t]+/, "", s); sub(/[ \t(:].*$/, "", s); return s }
        $1 ~ /^ii/ {
            pkg = $2; installed[pkg] = 1; deps[pkg] = $4
            n = split($3, pv, ",")
            for (i = 1; i <= n; i++) { v = clean(pv[i]); if (v != "") provider[v] = provider[v] " " pkg }
        }
        END {
            n = split(roots, queue, " "); head = 1
            while (head <= n) {
                p = queue[head++]
                if (p in done) continue
                done[p] = 1
                if (!(p in installed)) {
                    m = split(provider[p], alt, " ")
                    for (k = 1; k <= m; k++) if (alt[k] != "") queue[++n] = alt[k]
                    continue
                }
                c = split(deps[p], d, ",")
                for (i = 1; i <= c; i++) {
                    a = split(d[i], choice, "|")
                    for (j = 1; j <= a; j++) {
                        q = clean(choice[j])
                        if (q != "" && ((q in installed) || (q in provider))) { queue[++n] = q; break }
                    }
                }
            }
            for (p in done) print p
        }')
declare -A brought
while IFS= read -r p; do brought[$p]=1; done <<<"$closure"

# dpkg knows a file by the path its package ships; the build may name it
# through a symbolic link or by the other side of the merged /usr. One query
# for all of them.
mapfile -t files < <(grep -v -e '^$' -e '^missing:' "$listfile")
candidates() { printf '%s\n' "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1" | awk '!seen[$0]++'; }
declare -A owner
if [ ${#files[@]} -gt 0 ]; then
    mapfile -t all < <(for f in "${files[@]}"; do candidates "$f"; done | awk '!seen[$0]++')
    while IFS= read -r line; do
        case "$line" in diversion*) continue ;; esac
        path=${line#*: }
        pkgs=${line%%: *}
        owner[$path]=$(tr ',' '\n' <<<"$pkgs" | sed -e 's/^ *//' -e 's/:.*//')
    done < <(dpkg-query -S "${all[@]}" 2>/dev/null || true)
fi
owners() {
    local c
    while IFS= read -r c; do
        if [ -n "${owner[$c]:-}" ]; then
            echo "${owner[$c]}"
            return 0
        fi
    done < <(candidates "$1")
    return 1
}

problems=() unowned=()
while IFS= read -r f; do
    [ -n "$f" ] || continue
    case "$f" in
    missing:*)
        rest=${f#missing:}
        problems+=("a biblioteca '${rest%%:*}' que ${rest#*:} pede não foi encontrada: instale o pacote -dev que a fornece e acrescente-o a scripts/deps.sh")
        continue
        ;;
    esac
    if ! pkgs=$(owners "$f"); then
        unowned+=("$f")
        continue
    fi
    ok=0
    while IFS= read -r p; do
        [ -n "${brought[$p]:-}" ] && ok=1
    done <<<"$pkgs"
    [ $ok -eq 1 ] || problems+=("$(head -n 1 <<<"$pkgs") ($f): o pacote não está em scripts/deps.sh")
done <"$listfile"

for f in "${unowned[@]}"; do
    echo "aviso: $f não pertence a nenhum pacote Debian; uma máquina nova não o terá" >&2
done
if [ ${#problems[@]} -gt 0 ]; then
    echo "A compilação usa arquivos de pacotes que scripts/deps.sh não instala:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
