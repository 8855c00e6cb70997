#!/usr/bin/env bash
# Prints the folder that holds the Debian source package of the Qt built into
# PREFIX (its .dsc, the upstream source and Debian's changes), as apt-get
# source downloads it: once, into the cache beside the built Qt. Debian's
# source packages must be in apt's sources (scripts/bootstrap.sh adds them).
# usage: qt-source.sh PREFIX
set -euo pipefail
prefix=$1
read -r package version <"$prefix/zonedial-qt-key"
cache=${ZONEDIAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zonedial}
folder=$cache/qt-source-$version
if [[ ! -f $folder/${package}_$version.dsc ]]; then
    mkdir -p "$cache"
    work=$(mktemp -d "$cache/qt-source.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    echo "qt-source: downloading $package $version" >&2
    # apt checks each file against the archive's signed index.
    (cd "$work" && apt-get source --download-only "$package=$version" >&2)
    rm -rf "$folder"
    mv "$work" "$folder"
    trap - EXIT
fi
echo "$folder"
