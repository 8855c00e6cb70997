#!/usr/bin/env bash
# The installer as people use it, under Wine in a throwaway prefix on an X
# server of this check's own: installing over a running remote, silently and
# clicked through with the default answers, and uninstalling while it runs,
# each closing the remote first so that it keeps its last move; an upgrade
# after an install to a folder of the user's choice stays in that folder; an
# install for the current user alone touches neither Program Files nor HKLM
# (Wine runs everything as an administrator, so this proves where the files
# and keys go, not that no rights are asked for); a file held in use fails
# the install and is left to the next restart by the uninstaller; the
# installer and the uninstaller are marked DPI-aware.
# usage: check-installer.sh BUILD_DIR WINPROBE.exe
set -euo pipefail
check=check-installer
# shellcheck source=check-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"

cpack -G NSIS --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" ||
    { cat "$out/cpack.log"; fail "cpack failed"; }
installer=$(ls "$out"/zonedial-*-win64.exe)
staged=$(ls -d "$out"/_CPack_Packages/win64/NSIS/zonedial-*-win64)
drive_c=$WINEPREFIX/drive_c
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zonedial'
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zonedial'
settings=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Kestrelworks/zonedial.ini

# same_as_package FOLDER: every file of the package is there, as packaged.
same_as_package() {
    (cd "$staged" && find . -type f) | while read -r file; do
        cmp -s "$staged/$file" "$1/$file" || { echo "not as packaged: $1/$file" >&2; return 1; }
    done
}
# mark_old FOLDER: makes every program and DLL there differ from the
# package's, as an older version would. Windows ignores what follows the
# image, so they still run.
mark_old() { find "$1" -type f \( -name '*.dll' -o -name '*.exe' \) -exec sh -c 'printf OLD >>"$1"' _ {} \;; }
# start_remote FOLDER X Y: the remote from that folder, moved to X,Y.
start_remote() {
    probe debug 2 "$(winepath -w "$1/zonedial.exe")" >/dev/null
    probe zonedial move "$2" "$3" || fail "the remote did not start from $1"
}
# Whether the remote's Wine process in this check's prefix is gone (other
# checks may run theirs); Wine names the process by the program's path.
remote_ended() {
    local cmdline
    for proc in /proc/[0-9]*; do
        { cmdline=$(tr '\0' ' ' <"$proc/cmdline"); } 2>/dev/null || continue
        [[ $cmdline == *'\zonedial.exe'* && $cmdline != *bash* ]] || continue
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null && return 1
    done
    return 0
}
kept_move() { grep -qx "pos=@Point($1 $2)" <(tr -d '\r' <"$settings"); }
# check_entry KEY FOLDER: the uninstall entry has every field, and names
# that folder.
check_entry() {
    local entry folder=$2
    entry=$(wine reg query "$1" 2>/dev/null | tr -d '\r') || fail "no uninstall entry $1"
    for field in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation EstimatedSize \
        UninstallString QuietUninstallString; do
        grep -q "^ *$field " <<<"$entry" || fail "the uninstall entry lacks $field: $entry"
    done
    grep -qiF "InstallLocation    REG_SZ    $folder" <<<"$entry" ||
        fail "the uninstall entry names another folder: $entry"
    grep -q 'QuietUninstallString.*Uninstall.exe.* /S' <<<"$entry" || fail "no quiet uninstall: $entry"
    local size
    size=$(sed -n 's/.*EstimatedSize *REG_DWORD *0x\([0-9a-f]*\).*/\1/p' <<<"$entry")
    (($((16#$size)) > 10000)) || fail "the estimated size is ${size}h KB"
    local others
    others=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
        tr -d '\r' | grep -ci 'zonedial' || true)
    ((others <= 1)) || fail "more than one uninstall entry for zonedial"
}
# Clicks through the installer's or uninstaller's pages with Enter, the
# default answer each time, until it has ended.
click_through() {
    wine "$@" &
    local running=$! window
    for _ in $(seq 120); do
        kill -0 "$running" 2>/dev/null || break
        window=$(xdotool search --onlyvisible --name '^zonedial (Setup|Uninstall)' 2>/dev/null | tail -n1 || true)
        [[ -z $window ]] || xdotool windowfocus "$window" key Return 2>/dev/null || true
        sleep 1
    done
    ! kill -0 "$running" 2>/dev/null || fail "$* did not end with the default answers"
    wait "$running" || true
}

# dpi_aware PROGRAM: its manifest declares it DPI-aware, so that Windows
# does not blur it when the display is scaled.
dpi_aware() {
    wrestool -x --raw -t 24 "$1" | tr -d '\0' |
        grep -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true<'
}

programs=$drive_c/Program\ Files/zonedial
step "a silent install over a running remote closes it and replaces every file"
wine "$installer" /S
dpi_aware "$installer" || fail "the installer is not marked DPI-aware"
dpi_aware "$programs/Uninstall.exe" || fail "the uninstaller is not marked DPI-aware"
same_as_package "$programs" || fail "the first install is not the package"
check_entry "$machine_key" 'C:\Program Files\zonedial'
mark_old "$programs"
start_remote "$programs" 130 110
wine "$installer" /S || fail "the silent install over a running remote failed"
wait_for 10 remote_ended || fail "the running remote was not closed"
kept_move 130 110 || fail "the remote's last move was lost: $(cat "$settings")"
same_as_package "$programs" || fail "old files were left in place"
check_entry "$machine_key" 'C:\Program Files\zonedial'

step "clicked through with the default answers, the same"
mark_old "$programs"
start_remote "$programs" 140 120
click_through "$installer"
wait_for 10 remote_ended || fail "the running remote was not closed"
kept_move 140 120 || fail "the remote's last move was lost"
same_as_package "$programs" || fail "old files were left in place"
check_entry "$machine_key" 'C:\Program Files\zonedial'

step "uninstalling while the remote runs closes it and removes every file"
start_remote "$programs" 150 130
wine "$programs/Uninstall.exe" /S
wait_for 30 test ! -e "$programs/Uninstall.exe" || fail "the uninstaller did not finish"
kept_move 150 130 || fail "the remote's last move was lost"
[[ ! -e $programs ]] || fail "the uninstaller left: $(cd "$programs" && find . -type f)"
! wine reg query "$machine_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
[[ -z $(find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" -iname 'zonedial*') ]] ||
    fail "the Start-menu entry is still there"

step "a file still in use fails the install, and goes at the next restart when uninstalling"
# In a folder without spaces: the uninstaller runs in place, so that its exit
# code is its own, only when its _?= comes unquoted.
wine "$installer" /S '/D=C:\Held\zonedial'
held_folder=$drive_c/Held/zonedial
wine "$probe" hold 60 'C:\Held\zonedial\platforms\qwindows.dll' >"$out/held" 2>&1 &
holder=$!
wait_for 20 grep -q '^held=yes' "$out/held" || fail "could not hold a file: $(cat "$out/held")"
status=0
wine "$installer" /S || status=$?
((status != 0)) || fail "the install reported success with a file it could not replace"
status=0
wine "$held_folder/Uninstall.exe" /S '_?=C:\Held\zonedial' || status=$?
# 3010, of which a Unix exit status keeps the low byte.
((status == 3010 % 256)) || fail "the uninstaller did not say that a restart is needed (exit code $status)"
left=$(cd "$held_folder" && find . -type f | sort | tr '\n' ' ')
[[ $left == './Uninstall.exe ./platforms/qwindows.dll ' ]] || fail "the uninstaller left $left"
! wine reg query "$machine_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
wineserver -w
grep -q 'PendingFileRenameOperations.*Held\\\\zonedial\\\\platforms\\\\qwindows\.dll' "$WINEPREFIX/system.reg" ||
    fail "the file in use is not to be removed at the next restart"
rm -rf "$drive_c/Held" # as the restart would

step "an upgrade stays in the folder chosen at the first install"
chosen=$drive_c/Tools/zonedial
wine "$installer" /S '/D=C:\Tools\zonedial'
same_as_package "$chosen" || fail "the install with /D= is not in the folder chosen"
mark_old "$chosen"
wine "$installer" /S
same_as_package "$chosen" || fail "the upgrade did not replace the files in the folder chosen"
[[ ! -e $programs ]] || fail "the upgrade went to Program Files"
check_entry "$machine_key" 'C:\Tools\zonedial'
wine "$chosen/Uninstall.exe" /S
wait_for 30 test ! -e "$chosen" || fail "the uninstaller left the folder chosen"

step "an install for the current user alone stays in the user's places"
wineserver -w # the last uninstaller's copy of itself has ended
cp "$WINEPREFIX/system.reg" "$out/machine-before.reg"
wine "$installer" /S /CurrentUser
user_programs=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")/Programs/zonedial
same_as_package "$user_programs" || fail "the per-user install is not in %LOCALAPPDATA%\\Programs\\zonedial"
[[ -n $(find "$drive_c/users" -path '*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/zonedial.lnk') ]] ||
    fail "no Start-menu entry in the user's own menu"
check_entry "$user_key" "$(winepath -w "$user_programs")"
! wine reg query "$machine_key" >/dev/null 2>&1 || fail "the per-user install wrote HKLM"
[[ ! -e $programs ]] || fail "the per-user install wrote Program Files"
wineserver -w
# HKLM is Wine's system.reg, which Wine itself also writes to as programs
# start: what names the remote is as before.
ours() { grep -i 'zonedial\|kestrelworks' "$1" || true; }
[[ $(ours "$out/machine-before.reg") == "$(ours "$WINEPREFIX/system.reg")" ]] ||
    fail "the per-user install wrote HKLM: $(ours "$WINEPREFIX/system.reg")"
start_remote "$user_programs" 160 140
wine "$user_programs/Uninstall.exe" /S
wait_for 30 test ! -e "$user_programs" || fail "the per-user uninstall left files"
kept_move 160 140 || fail "the remote's last move was lost"
! wine reg query "$user_key" >/dev/null 2>&1 || fail "the per-user uninstall entry is still there"
step "the installer is as it should be"
