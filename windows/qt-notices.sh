#!/usr/bin/env bash
# Prints the folder of licence texts and notices the Windows packages carry
# for the Qt built into PREFIX and the MinGW-w64 runtime (windows/notices.cmake),
# made once from Qt's source (windows/qt-source.sh) and kept in the cache.
# With --cached it only prints the folder made before, and fails when there
# is none.
# usage: qt-notices.sh [--cached] PREFIX
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cached_only=
[[ $1 == --cached ]] && { cached_only=yes; shift; }
prefix=$1
read -r package version <"$prefix/zonedial-qt-key"
cache=${ZONEDIAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zonedial}
# Keyed by what makes them: the Qt source, the script, and the runtime's files.
key=$(cat "$here/notices.cmake" /usr/share/doc/gcc-mingw-w64-base/copyright \
    /usr/share/doc/mingw-w64-x86-64-dev/copyright | sha256sum | cut -c1-16)
folder=$cache/qt-notices-$version-$key
if [[ ! -f $folder/README.txt ]]; then
    [[ -z $cached_only ]] || exit 1
    source=$("$here/qt-source.sh" "$prefix")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    tar -xJf "$source/${package}_${version%-*}.orig.tar.xz" -C "$work" --strip-components=1 \
        --wildcards '*/LICENSE.*' '*/src/3rdparty/*' '*/src/corelib/*' '*/src/gui/*'
    cmake -DQT_SOURCE="$work" -DQT_PACKAGE="$package $version" -DOUTPUT="$work/notices" \
        -P "$here/notices.cmake"
    rm -rf "$folder"
    mkdir -p "$cache"
    mv "$work/notices" "$folder"
fi
echo "$folder"
