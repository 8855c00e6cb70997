#!/usr/bin/env bash
# Builds Qt for Windows (qtbase, 64-bit, shared, release) with Debian's
# MinGW-w64 cross compilers, from Debian's own qtbase source package, so the
# Windows build has the same Qt version and patches as the Linux one.
#
# Two patches of the project's own (qt-patches/) keep Direct3D out of a Qt
# that draws only with its raster engine: the Direct3D 11 backend of the RHI,
# which made Qt5Gui.dll import d3d11.dll and dxgi.dll, and the GPU query that
# Direct3D 9 answers, made for every top-level window to place OpenGL ones.
#
# The result is kept in a cache outside the source tree, in a folder named
# after a key of everything that changes it: the Qt source version, the
# compiler's version, the configure options and the patches. A matching folder is reused;
# otherwise Qt is built into a staging folder that is renamed into place only
# once the build and install have succeeded, so an interrupted build is never
# taken for a finished one.
#
# A build made elsewhere is taken instead of building where one of exactly
# this key lies packed, as this script leaves it in its cache
# (`tar -C CACHE -cf - qt-VERSION-mingw64-KEY | xz`, named after that folder
# with .tar.xz), in the build caches beside the project (../shared/cache, or
# $ZONEDIAL_PREBUILT_QT): it is unpacked into the cache, and used once the
# key file inside it holds this key.
#
# Prints the Qt prefix on standard output; progress goes to standard error.
# With --cached it only prints the prefix of a finished build, one in the
# cache or packed beside the project, and fails when there is none.
# usage: build-qt.sh [--cached]
set -euo pipefail
cached_only=
[[ ${1:-} == --cached ]] && cached_only=yes

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ZONEDIAL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zonedial}
prebuilt=${ZONEDIAL_PREBUILT_QT:-$here/../../shared/cache}
jobs=$(nproc 2>/dev/null || echo 2)
compiler=x86_64-w64-mingw32-g++-posix

# The Qt version the Linux build uses (the one installed, or the one apt
# would install), and the source package it comes from.
if dpkg-query -W -f='${Status}' libqt5core5a 2>/dev/null | grep -q 'ok installed'; then
    read -r source_package qt_version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libqt5core5a)
else
    read -r source_package qt_version < <(
        apt-cache show --no-all-versions libqt5core5a |
            awk '/^Source:/ { source = $2; if ($3 != "") version = $3 }
                 /^Version:/ { binary = $2 }
                 END { if (version == "") version = binary; gsub(/[()]/, "", version);
                       print source, version }')
fi
[[ -n ${qt_version:-} ]] || { echo "build-qt: no Qt 5 version known to apt" >&2; exit 1; }

# Debian's source lacks the bundled sqlite and wintab, hence sql and
# tabletevent off. The remote speaks plain HTTP: no SSL, which with Schannel
# would also ask for import libraries by names a case-sensitive file system
# does not have.
configure_options=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -opensource -confirm-license -release -shared -strip
    -nomake examples -nomake tests
    -no-opengl -no-ssl -no-icu -no-dbus
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz
    -no-feature-sql -no-feature-tabletevent -no-feature-printer
)

patches=("$here"/qt-patches/*.patch)
key_text="$source_package $qt_version
$($compiler --version | head -n1)
$(x86_64-w64-mingw32-ld --version | head -n1)
${configure_options[*]}
$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/qt-$qt_version-mingw64-$key

if [[ -f $prefix/zonedial-qt-key ]]; then
    echo "build-qt: using $prefix" >&2
    echo "$prefix"
    exit 0
fi
archive=$prebuilt/$(basename "$prefix").tar.xz
[[ -z $cached_only || -f $archive ]] || exit 1

mkdir -p "$cache"
# One build or unpacking at a time; a second caller waits and then finds the
# result.
exec 9>"$cache/qt-build.lock"
flock 9
if [[ -f $prefix/zonedial-qt-key ]]; then
    echo "$prefix"
    exit 0
fi

# What an interrupted build left behind is of no use.
rm -rf "$cache"/qt-build.??????
work=$(mktemp -d "$cache/qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ -f $archive ]]; then
    echo "build-qt: unpacking $archive" >&2
    unpacked=$work/unpacked/$(basename "$prefix")
    mkdir "$work/unpacked"
    if tar -C "$work/unpacked" -xJf "$archive" &&
        [[ -f $unpacked/zonedial-qt-key && $(<"$unpacked/zonedial-qt-key") == "$key_text" ]]; then
        rm -rf "$prefix"
        mv "$unpacked" "$prefix"
        echo "build-qt: using $prefix, unpacked" >&2
        echo "$prefix"
        exit 0
    fi
    echo "build-qt: $archive does not hold a Qt of key $key; building" >&2
    rm -rf "$work/unpacked"
    [[ -z $cached_only ]] || exit 1
fi
echo "build-qt: building Qt $qt_version for Windows in $work (key $key)" >&2
started=$(date +%s)

# The cross compilers of the posix thread model, under the names Qt's
# win32-g++ mkspec asks for.
mkdir "$work/bin"
for tool in gcc g++; do
    ln -s "$(command -v "x86_64-w64-mingw32-$tool-posix")" "$work/bin/x86_64-w64-mingw32-$tool"
done
export PATH=$work/bin:$PATH

(cd "$work" && apt-get source --download-only "$source_package=$qt_version" >&2 &&
    dpkg-source -x ./*.dsc source >/dev/null)
for patch in "${patches[@]}"; do
    patch -d "$work/source" -p1 --forward --quiet <"$patch"
done

# The build's own output goes to a log, kept where a failed build is looked
# into; its last lines are shown.
log=$cache/qt-build.log
echo "build-qt: configure and build, output in $log" >&2
mkdir "$work/build"
if ! (
    cd "$work/build"
    export MAKEFLAGS=-j$jobs
    ../source/configure -prefix "$prefix" "${configure_options[@]}"
    make -j"$jobs"
    make install INSTALL_ROOT="$work/install"
) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-qt: the build failed; its output is in $log" >&2
    exit 1
fi
printf '%s\n' "$key_text" >"$work/install$prefix/zonedial-qt-key"
rm -rf "$prefix"
mv "$work/install$prefix" "$prefix"
echo "build-qt: built in $(($(date +%s) - started)) s, $(du -sh "$prefix" | cut -f1)" >&2
echo "$prefix"
