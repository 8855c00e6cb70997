#!/usr/bin/env bash
# Checks the icon and version block of zonedial's Windows resources, read back
# with icoutils' wrestool: in the built zonedial.exe, or, where no Windows
# build is at hand, in resources/zonedial.rc compiled with the MinGW resource
# compiler and linked into a resource-only DLL.
# usage: check-windows-resources.sh zonedial.exe | --rc SOURCE_DIR
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-windows-resources: $*" >&2; exit 1; }

if [[ $1 == --rc ]]; then
    source_dir=$2
    x86_64-w64-mingw32-windres --preprocessor=cpp -I "$source_dir/resources" \
        "$source_dir/resources/zonedial.rc" -O coff -o "$work/resources.o"
    x86_64-w64-mingw32-ld --dll --entry=0 -o "$work/resources.dll" "$work/resources.o"
    binary=$work/resources.dll
else
    binary=$1
    # A GUI program: Windows opens no console for it.
    subsystem=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^Subsystem[[:space:]]*//p')
    [[ $subsystem == *"(Windows GUI)" ]] || fail "$binary is not a GUI program: $subsystem"
fi

# The icon: IDI_ICON1, six square sizes in 32-bit colour with alpha.
wrestool -x -t 14 -n IDI_ICON1 -o "$work/icon.ico" "$binary"
icons=$(icotool -l "$work/icon.ico")
echo "$icons"
for size in 16 32 48 64 128 256; do
    grep -q -- "--width=$size --height=$size --bit-depth=32" <<<"$icons" || fail "no ${size}px 32-bit icon"
done
[[ $(wc -l <<<"$icons") -eq 6 ]] || fail "the icon should hold six images"

# The version block: fixed part first.
wrestool -x -t 16 --raw -o "$work/version.bin" "$binary"
hex=$(od -An -tx1 -v "$work/version.bin" | tr -d ' \n')
fixed=${hex#*bd04effe}
[[ $fixed != "$hex" ]] || fail "no fixed version information"
# After the signature: structure version, then file version (two words) and
# product version (two words), all zero for 0.0.0.0.
[[ ${fixed:8:32} == "00000000000000000000000000000000" ]] || fail "file or product version is not 0.0.0.0"

# Then the strings, as key and value in turn; an empty value is no string at
# all, and the length words between them are too short to count.
mapfile -t strings < <(strings -e l -n 3 "$work/version.bin")
keys=(CompanyName FileDescription FileVersion LegalCopyright InternalName OriginalFilename
      ProductName ProductVersion)
value_of() {
    local i
    for ((i = 0; i < ${#strings[@]}; i++)); do
        if [[ ${strings[i]} == "$1" ]]; then
            local next=${strings[i + 1]:-}
            for key in "${keys[@]}" VarFileInfo; do
                [[ $next == "$key" ]] && return 0
            done
            printf '%s' "$next"
            return 0
        fi
    done
    fail "no $1 field"
}
[[ $(value_of ProductName) == zonedial ]] || fail "ProductName is not zonedial"
[[ $(value_of OriginalFilename) == zonedial.exe ]] || fail "OriginalFilename is not zonedial.exe"
[[ $(value_of FileVersion) == 0.0.0.0 ]] || fail "FileVersion is not 0.0.0.0"
[[ $(value_of ProductVersion) == 0.0.0.0 ]] || fail "ProductVersion is not 0.0.0.0"
for key in CompanyName FileDescription LegalCopyright InternalName; do
    [[ -z $(value_of "$key") ]] || fail "$key should be empty"
done
echo "check-windows-resources: icon and version block as they should be"
