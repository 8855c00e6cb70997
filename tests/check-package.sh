#!/usr/bin/env bash
# Builds the Debian package of a build and checks its contents, the library
# dependencies that dpkg-shlibdeps worked out, and what lintian says of it.
# usage: check-package.sh BUILD_DIR Qt5|Qt6
set -euo pipefail
build=$1
qt=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
packages=("$out"/zonedial_*.deb)
[[ -f ${packages[0]} ]] || fail "no package was made"
package=${packages[0]}

contents=$(dpkg-deb -c "$package" | awk '{print $6}')
for path in ./usr/bin/zonedial ./usr/bin/zonedial-sim ./usr/share/applications/example.kestrelworks.zonedial.desktop \
    ./usr/share/metainfo/example.kestrelworks.zonedial.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/zonedial.svg \
    ./usr/share/icons/hicolor/256x256/apps/zonedial.png ./usr/share/man/man1/zonedial.1.gz \
    ./usr/share/man/man1/zonedial-sim.1.gz ./usr/share/doc/zonedial/changelog.gz \
    ./usr/share/doc/zonedial/copyright; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
case $qt in
    Qt5) widgets=libqt5widgets5 network=libqt5network5 ;;
    Qt6) widgets=libqt6widgets6 network=libqt6network6 ;;
    *) fail "unknown Qt: $qt" ;;
esac
for library in libc6 "$widgets" "$network"; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library"
done
[[ $(dpkg-deb -f "$package" Package) == zonedial ]] || fail "the package is not called zonedial"

# Debian's own checks: no error and no warning.
if ! report=$(lintian --tag-display-limit 0 --fail-on error,warning "$package" 2>&1); then
    echo "$report"
    fail "lintian found errors or warnings"
fi
echo "check-package: $(basename "$package") as it should be"
