#!/usr/bin/env bash
# Whether a run left the user's home as it found it: what lies there (names,
# sizes and times of files, names of folders) before and after, compared.
# The build cache and the project's own tree, where they lie in the home,
# are left out, and so are the folders that hold the cache.
# usage: home-unchanged.sh snapshot FILE | compare FILE
set -euo pipefail
[[ $# -eq 2 && ($1 == snapshot || $1 == compare) ]] || {
    echo "usage: home-unchanged.sh snapshot FILE | compare FILE" >&2
    exit 2
}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
home=$(cd "$HOME" && pwd -P)
cache=$(realpath -m "${ZONEDIAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zonedial}")

# One line a file: its path in the home, its kind, and for files their size
# and time of change. Folders that hold the cache come and go with it.
list() {
    find "$home" \( -path "$cache" -o -path "$(realpath "$root")" \) -prune -o \
        \( -type d -printf '%P\td\n' \) -o \( -printf '%P\t%y\t%s\t%T@\n' \) |
        awk -F '\t' -v holder="$home/" -v cache="$cache" \
            '!($2 == "d" && $1 != "" && index(cache, holder $1 "/") == 1)' |
        LC_ALL=C sort
}

if [[ $1 == snapshot ]]; then
    list >"$2"
    exit 0
fi
changes=$(LC_ALL=C diff <(cat "$2") <(list) | sed -n 's/^</  before:/p; s/^>/  after: /p') || true
if [[ -n $changes ]]; then
    echo "home-unchanged: the run changed $home outside the build cache:" >&2
    printf '%s\n' "$changes" | head -n 40 >&2
    exit 1
fi
echo "home-unchanged: $home is as it was, but for the build cache"
