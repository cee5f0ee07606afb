# Shell functions pgserver.sh and fbserver.sh share; sourced, never run.
# The caller defines die() and envfile.

# A port of 127.0.0.1 nobody listens on (it may be taken before it is used).
free_port() {
    if command -v python3 >/dev/null; then
        python3 - <<'PY' 2>/dev/null && return 0
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
    fi
    local p _
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# random_password LENGTH: letters and digits only.
random_password() {
    local n=$1 pw
    pw=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$n") || true
    [ ${#pw} -eq "$n" ] || die "não foi possível gerar a senha aleatória"
    echo "$pw"
}

# read_env_vars VAR...: each VAR from its line VAR='value' of envfile, without
# running anything else in it; empty when absent.
read_env_vars() {
    local var line value
    for var in "$@"; do printf -v "$var" '%s' ""; done
    [ -f "$envfile" ] || return 0
    while IFS= read -r line; do
        for var in "$@"; do
            case $line in
                "$var="*)
                    value=${line#"$var="}
                    printf -v "$var" '%s' "${value//\'/}"
                    ;;
            esac
        done
    done <"$envfile"
}

# drop_env_vars VAR...: envfile without the lines of those variables.
drop_env_vars() {
    [ -f "$envfile" ] || return 0
    local tmp pattern
    pattern="^($(IFS='|'; echo "$*"))="
    tmp=$(mktemp "$envfile.XXXXXX")
    grep -v -E "$pattern" "$envfile" >"$tmp" || true
    cat "$tmp" >"$envfile"
    rm -f "$tmp"
}
