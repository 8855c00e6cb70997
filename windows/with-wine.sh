#!/usr/bin/env bash
# Runs a command with a throwaway Wine prefix and an X server of its own:
# Wine needs an X display even for Qt's offscreen platform. With --qt PREFIX,
# the Windows programs the command starts find Qt's and MinGW's DLLs and Qt's
# plugins there, as a build tree's programs need; without it they find only
# what lies beside them, as on a user's machine.
# usage: with-wine.sh [--qt PREFIX] COMMAND...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} != --on-own-x ]]; then
    exec "$here/../tests/with-xvfb.sh" "$0" --on-own-x "$@"
fi
shift
qt=
if [[ ${1:-} == --qt ]]; then
    qt=$2
    shift 2
fi

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64
# Nothing of Wine's reaches the user's home: its menu builder, which would
# write an installer's Start-menu entries into the desktop's menus as desktop
# files and icons, is off, and the home and XDG folders are the work folder's.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
    XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
# Only the loader's errors, such as a missing DLL; no Mono or Gecko install.
export WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1

# The prefix's settings:
# - Windows draws dialogs in "MS Shell Dlg 2", which it maps to Tahoma. Wine
#   brings a Tahoma of its own (Debian's fonts-wine), but Debian's Wine 8
#   looks for its fonts at /usr/share/wine/../fonts, a path with ".." in it
#   that its file system layer cannot open. So none of them load, and Qt falls
#   back to the first face it finds, a serif math face with tall lines. Wine's
#   setting for more font folders names the right one.
# - No automatic proxy detection, which would look names up on the network:
#   Windows' connection settings say "direct" (a check may set a proxy there).
# - A program that crashes just ends; no dialog waits for a click.
fonts=$(winepath -w /usr/share/wine/fonts)
{
    printf 'REGEDIT4\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts]\n"Path"="%s"\n\n' "${fonts//\\/\\\\}"
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections]\n'
    printf '"DefaultConnectionSettings"=hex:46,00,00,00,00,00,00,00,01,00,00,00,00,00,00,00,00,00,00,00\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n'
} >"$work/prefix.reg"
wine regedit /S "$(winepath -w "$work/prefix.reg")" >/dev/null 2>&1
wineserver -w

if [[ -n $qt ]]; then
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$runtime");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
    QT_PLUGIN_PATH=$(winepath -w "$qt/plugins")
    export WINEPATH QT_PLUGIN_PATH
fi
"$@"
