#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands there: the
# programs, the desktop entry, the AppStream metainfo and the themed icons;
# then removes it as doc/building.md tells, also after a package has been
# made in the build folder since.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in zonedial zonedial-sim; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing"
done

# One name for the desktop entry, the AppStream id and launchable, and the
# window's Wayland app id (which tst_wayland_session checks): the reverse-DNS id.
app_id=example.kestrelworks.zonedial
desktop=$prefix/share/applications/$app_id.desktop
[[ -f $desktop ]] || fail "no desktop entry $app_id.desktop"
# Not even a hint, such as one for a second main category in the menus.
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[[ -z $said ]] || fail "desktop-file-validate: $said"
for line in "Name=zonedial" "Exec=zonedial" "Icon=zonedial" "Categories=AudioVideo;Audio;" \
    "StartupWMClass=zonedial"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
grep -q '^Comment=.' "$desktop" || fail "desktop entry lacks a Comment"

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
[[ -f $metainfo ]] || fail "no metainfo"
appstreamcli validate --no-net "$metainfo"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "metainfo does not launch $app_id.desktop"

icons=$prefix/share/icons/hicolor
[[ -f $icons/scalable/apps/zonedial.svg ]] || fail "no scalable icon"
for size in 16 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/zonedial.png
    [[ -f $png ]] || fail "no ${size}px icon"
    file "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" \
        || fail "the ${size}px icon is not a ${size} x ${size} RGBA PNG: $(file -b "$png")"
done
# The hand install's list kept apart, a package made (which rewrites
# install_manifest.txt with the package's paths), then the install removed
# by its own list.
cp "$build/install_manifest.txt" "$work/installed-by-hand.txt"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
xargs -d '\n' rm -f <"$work/installed-by-hand.txt"
left=$(find "$prefix" -type f | head -n 5)
[[ -z $left ]] || fail "the hand install's list left: $left"
echo "check-install: installed as it should be, and removed by its list"
