#!/usr/bin/env bash
# Makes the Windows packages of a build and proves them under Wine, in a
# throwaway prefix and on an X server of this check's own: the portable zip
# runs from any folder with just what it holds; the installer installs
# silently, and the installed remote loads no Direct3D or OpenGL DLL, shows
# its fixed window with the executable's icon, follows the simulated
# receiver, sends the buttons' commands, reports failed requests on the
# debugger output and keeps its settings in %APPDATA% across a restart and
# the end of the session; at 120, 144 and 192 DPI the panel scales as a
# whole; the uninstaller removes the program and leaves the settings.
# The packages hold the remote alone, with the licences of what they ship,
# and are made signed with a certificate the check makes; the receiver
# simulator the check runs is the build's own.
# usage: check-packages.sh BUILD_DIR WINPROBE.exe ZONEDIAL-SIM.exe
set -euo pipefail
check=check-packages
# shellcheck source=check-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"

step "making the packages, signed with a throwaway certificate"
# Made here for code signing, valid for a day; the packages made with it are
# verified against it and thrown away with it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/key.pem" -out "$out/certificate.pem" \
    -days 1 -subj "/CN=zonedial check" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$out/key.pem" -in "$out/certificate.pem" \
    -out "$out/certificate.p12" -passout pass:check-only
ZONEDIAL_SIGN_PKCS12=$out/certificate.p12 ZONEDIAL_SIGN_PASSWORD=check-only \
    cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" ||
    { cat "$out/cpack.log"; fail "cpack failed"; }
signed() { # FILE: whether its Authenticode signature verifies against the certificate
    osslsigncode verify -CAfile "$out/certificate.pem" -in "$1" 2>&1 | grep -q 'Signature verification: ok'
}
zip=$(ls "$out"/zonedial-*-win64.zip)
installer=$(ls "$out"/zonedial-*-win64.exe)
echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) KiB; $(basename "$installer"): $(du -k "$installer" | cut -f1) KiB"

step "the zip holds the remote with exactly the DLLs and plugins it loads, and their licences"
expected="Qt5Core.dll Qt5Gui.dll Qt5Network.dll Qt5Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll
libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll zonedial.exe"
held=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | grep -v '^licences/' | sort | tr '\n' ' ')
[[ $held == "$(tr ' \n' '\n\n' <<<"$expected" | sort | tr '\n' ' ')" ]] || fail "the zip holds: $held"
# Qt's licence and the GPL it refers to, the notices of the code built into
# Qt, among them the JPEG group's, the MinGW-w64 runtime's, and what is
# under which.
licences="licences/README.txt licences/Qt/LICENSE.LGPL3 licences/Qt/LICENSE.GPL3
licences/third-party/libjpeg.txt licences/third-party/zlib.txt licences/third-party/pcre2.txt
licences/mingw-w64-runtime/gcc-copyright.txt licences/mingw-w64-runtime/mingw-w64-copyright.txt"
for licence in $licences; do
    unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -qxF "$licence" || fail "the zip lacks $licence"
done
unzip -p "$zip" '*/licences/third-party/libjpeg.txt' | grep -q 'Independent JPEG Group' ||
    fail "the JPEG notice lacks the Independent JPEG Group"
unzip -p "$zip" '*/zonedial.exe' >"$out/zipped-zonedial.exe"
signed "$out/zipped-zonedial.exe" || fail "the zip's zonedial.exe is not signed"
signed "$installer" || fail "the installer is not signed"
# What the installer itself holds, as 7-Zip lists it.
inside=$(7zz l -ba -slt "$installer" | sed -n 's/^Path = //p' | tr '\\' '/')
for licence in $licences; do
    grep -qxF "$licence" <<<"$inside" || fail "the installer lacks $licence"
done
! grep -qi 'zonedial-sim' <<<"$inside" || fail "the installer holds the simulator"

drive_c=$WINEPREFIX/drive_c
step "the portable remote runs from a folder of its own"
mkdir "$drive_c/Portable apps"
unzip -q "$zip" -d "$drive_c/Portable apps"
portable='C:\Portable apps\'"$(basename "$zip" .zip)"
# The build's simulator, beside a copy of the DLLs the zip holds, which are
# all it needs.
cp -r "$drive_c/Portable apps/$(basename "$zip" .zip)" "$drive_c/simulator"
cp "$3" "$drive_c/simulator/"
simulator_program='C:\simulator\zonedial-sim.exe'
probe debug 3 "$portable\\zonedial.exe" >/dev/null
shown=$(probe zonedial describe close)
[[ $(value client "$shown") == 359x170 && $(value exit "$shown") == 0 ]] ||
    fail "the portable remote did not run: $shown"
rm -rf "$drive_c"/users/*/AppData/Roaming/Kestrelworks

step "the installer installs silently"
wine "$installer" /S
installed=$drive_c/Program\ Files/zonedial
for file in zonedial.exe Qt5Widgets.dll platforms/qwindows.dll Uninstall.exe; do
    [[ -f $installed/$file ]] || fail "the install lacks $file"
done
[[ ! -e $installed/zonedial-sim.exe ]] || fail "the install holds the simulator, a developer's tool"
for licence in $licences; do
    [[ -f $installed/$licence ]] || fail "the install lacks $licence"
done
signed "$installed/zonedial.exe" || fail "the installed zonedial.exe is not signed"
signed "$installed/Uninstall.exe" || fail "the uninstaller is not signed"
shortcut=$(find "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -iname zonedial.lnk)
[[ -n $shortcut ]] || fail "no Start menu entry"
strings -e l "$shortcut" | grep -qi 'zonedial\\zonedial.exe' ||
    strings "$shortcut" | grep -qi 'zonedial\\zonedial.exe' || fail "the Start menu entry does not start zonedial.exe"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zonedial'
registered=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
grep -q 'UninstallString.*Uninstall.exe' <<<"$registered" || fail "no uninstaller registered: $registered"

step "the installed remote loads no Direct3D or OpenGL DLL"
WINEDEBUG=-all,+loaddll wine "$installed/zonedial.exe" 2>"$out/loaded.log" &
remote=$!
probe zonedial describe close >/dev/null
wait "$remote" || true
grep -q 'Loaded .*Qt5Widgets\.dll' "$out/loaded.log" || fail "Wine traced no DLL: $(head -c 2000 "$out/loaded.log")"
graphics=$(grep -o -i -E '[a-z0-9_]*(d3d|dxgi|opengl|wined3d)[a-z0-9_]*\.dll' "$out/loaded.log" | sort -u | tr '\n' ' ' || true)
[[ -z $graphics ]] || fail "the remote loaded $graphics"
rm -rf "$drive_c"/users/*/AppData/Roaming/Kestrelworks

step "the installed remote against the simulator"
program='C:\Program Files\zonedial\zonedial.exe'
wine "$simulator_program" --port 0 --power On --input HDMI2 --volume -305 >"$out/sim.log" 2>&1 &
simulator=$!
wait_for 20 grep -q '^zonedial-sim: listening on' "$out/sim.log" || fail "the simulator did not start"
port=$(sed -n 's/^zonedial-sim: listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/sim.log" | tr -d '\r')
# The system's proxy setting, as Windows keeps it (Qt reads it there): the
# simulator stands in for the receiver the remote is told about, whose name
# is never looked up.
proxy="127.0.0.1:$port"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings /t REG_BINARY /f \
    /d "460000000000000002000000$(printf '%02x000000' ${#proxy})$(printf '%s' "$proxy" | od -An -tx1 | tr -d ' \n')0000000000000000" \
    >/dev/null
send() { # DOCUMENT: to the simulator, as another remote would
    curl -s -x "http://$proxy" -d "$1" http://receiver.test/YamahaRemoteControl/ctrl >/dev/null
}

# First start: no settings, so no address; the three queries fail without
# being sent, and each failure writes the address as typed (empty) and why to
# the debugger output.
probe debug 6 "$program" >"$out/debug.log" &
debugger=$!
shown=$(probe zonedial describe)
echo "$shown"
[[ $(value client "$shown") == 359x170 ]] || fail "the client area is not 359 x 170"
[[ $(value sizing-border "$shown") == no ]] || fail "the window has a sizing border"
[[ $(value maximize-box "$shown") == no ]] || fail "the window has a maximise box"
[[ $(value own-icon "$shown") == no ]] || fail "the window sets an icon of its own"
wait "$debugger"
mapfile -t messages < <(sed -n 's/^debug=//p' "$out/debug.log" | tr -d '\r')
printf '  debug: %s\n' "${messages[@]}"
[[ ${#messages[@]} -eq 6 ]] || fail "expected two debug messages for each of three failed requests"
for ((i = 0; i < 6; i += 2)); do
    [[ ${messages[i]} == '""' && ${messages[i + 1]} == '"the address names no host"' ]] ||
        fail "not the empty address and why it fails: ${messages[i]} / ${messages[i + 1]}"
done

# The icon the window shows, as the X server has it from Wine: a run of
# numbers, width and height and then ARGB pixels, for each image. It holds
# the 32 and 16 px images of the executable's IDI_ICON1, pixel for pixel.
window=$(xdotool search --name '^zonedial$' | head -n1)
xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n' >"$out/shown"
wrestool -x -t 14 -n IDI_ICON1 -o "$out/icon.ico" "$installed/zonedial.exe"
for side in 32 16; do
    icotool -x -w "$side" -o "$out/icon-$side.png" "$out/icon.ico"
    convert "$out/icon-$side.png" -depth 8 rgba:- | od -An -v -tu1 |
        awk -v side="$side" 'BEGIN { print side; print side }
            { for (i = 1; i <= NF; i++) b[n++] = $i }
            END { for (i = 0; i < n; i += 4)
                      printf "%.0f\n", b[i + 3] * 16777216 + b[i] * 65536 + b[i + 1] * 256 + b[i + 2] }' \
        >"$out/expected-$side"
    awk 'NR == FNR { want[m++] = $0; next } { got[n++] = $0 }
         END { for (i = 0; i + m <= n; i++) {
                   for (j = 0; j < m && got[i + j] == want[j]; j++) {}
                   if (j == m) exit 0 }
               exit 1 }' "$out/expected-$side" "$out/shown" ||
        fail "the window does not show the ${side}px image of IDI_ICON1"
done

origin=$(value client-origin "$shown")
click() { # X Y in the window's client area
    xdotool mousemove $((${origin%,*} + $1)) $((${origin#*,} + $2)) click 1
}
# lit X Y W H: that part of the client area is mostly the green accent.
lit() {
    import -window root -crop "$3x$4+$((${origin%,*} + $1))+$((${origin#*,} + $2))" "$out/part.png"
    local share
    share=$(convert "$out/part.png" -fuzz 12% -fill white -opaque '#24e895' -fill black \
        +opaque white -format '%[fx:mean]' info:)
    awk -v share="$share" 'BEGIN { exit !(share > 0.6) }'
}
unlit() { ! lit "$@"; }
# logged PATTERN: how many of the simulator's log lines match.
logged() { grep -c "$1" "$out/sim.log" || true; }
# logged_more_than COUNT PATTERN
logged_more_than() { [[ $(logged "$2") -gt $1 ]]; }

step "typing the address makes the remote poll it and show the receiver"
xdotool windowfocus --sync "$window"
click 300 22
xdotool key ctrl+a type receiver.test
wait_for 10 grep -q 'power query' "$out/sim.log" || fail "no query reached the simulator"
wait_for 10 lit 20 15 50 12 || fail "the power button is not lit"
lit 30 104 60 12 || fail "HDMI 2 is not lit"
unlit 30 74 60 12 || fail "HDMI 1 is lit"
send '<YAMAHA_AV cmd="PUT"><Main_Zone><Power_Control><Power>Standby</Power></Power_Control></Main_Zone></YAMAHA_AV>'
wait_for 15 unlit 20 15 50 12 ||
    fail "the panel did not follow the receiver to standby"

step "the buttons send their commands"
click 48 22
wait_for 5 grep -q 'set power On' "$out/sim.log" || fail "the power button sent nothing"
click 60 142
wait_for 5 grep -q 'set input HDMI3' "$out/sim.log" || fail "HDMI 3 sent nothing"

step "the settings file keeps the address and the placement"
closed=$(probe zonedial move 150 120 close)
[[ $(value exit "$closed") == 0 ]] || fail "the remote did not end as its window closed: $closed"
settings=$(find "$drive_c/users" -path '*/AppData/Roaming/Kestrelworks/zonedial.ini')
[[ -n $settings ]] || fail "no zonedial.ini in the roaming application data"
stored=$(tr -d '\r' <"$settings")
echo "$stored"
grep -qx 'av_address=receiver.test' <<<"$stored" || fail "the address is not stored"
grep -q '^geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb' <<<"$stored" || fail "no saved geometry"
grep -qx 'pos=@Point(150 120)' <<<"$stored" || fail "the position is not stored"

step "the next start restores them"
before=$(logged 'power query')
probe debug 2 "$program" >/dev/null
shown=$(probe zonedial describe)
[[ $(value frame "$shown") == 150,120 ]] || fail "the window is not where it was: $(value frame "$shown")"
wait_for 10 logged_more_than "$before" 'power query' ||
    fail "the restarted remote does not poll the stored address"

step "the end of the session keeps a move made just before it"
ended=$(probe zonedial move 170 140 end-session)
[[ $(value exit "$ended") == 0 ]] || fail "the session's end did not end the remote: $ended"
grep -qx 'pos=@Point(170 140)' <(tr -d '\r' <"$settings") || fail "the last move was lost"
kept=$(cat "$settings")

step "at 120, 144 and 192 DPI the whole panel scales, and clicks land where drawn"
# The look at 96 DPI, the receiver on and at HDMI 2, against which the
# others are compared once enlarged; then the same at each density, as the
# display settings put it in the registry, and a click on HDMI 1 where it is
# drawn there.
send '<YAMAHA_AV cmd="PUT"><Main_Zone><Power_Control><Power>On</Power></Power_Control></Main_Zone></YAMAHA_AV>'
for dpi in 96 120 144 192; do
    send '<YAMAHA_AV cmd="PUT"><Main_Zone><Input><Input_Sel>HDMI2</Input_Sel></Input></Main_Zone></YAMAHA_AV>'
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    probe debug 2 "$program" >/dev/null
    shown=$(probe zonedial describe)
    client=$(value client "$shown")
    origin=$(value client-origin "$shown")
    read -r width height < <(awk -v dpi="$dpi" 'BEGIN { printf "%.0f %.0f\n", 359 * dpi / 96, 170 * dpi / 96 }')
    awk -v got="$client" -v w="$width" -v h="$height" \
        'BEGIN { split(got, g, "x"); exit !(g[1] - w <= 1 && w - g[1] <= 1 && g[2] - h <= 1 && h - g[2] <= 1) }' ||
        fail "at $dpi DPI the client area is $client, not ${width}x$height"
    xdotool mousemove 0 0 # nothing hovered
    sleep 3 # the first poll's answer shown
    import -window root -crop "$client+${origin%,*}+${origin#*,}" "$out/look-$dpi.png"
    if [[ $dpi == 96 ]]; then
        cp "$out/look-96.png" "$out/reference.png"
    else
        convert "$out/reference.png" -resize "$client!" "$out/enlarged.png"
        difference=$(compare -metric RMSE "$out/look-$dpi.png" "$out/enlarged.png" null: 2>&1 |
            sed 's/.*(\(.*\))/\1/') || true
        echo "  $dpi DPI: client $client, RMSE against the look at 96 DPI enlarged $difference"
        # Text and curves are drawn afresh at each size, not enlarged: about
        # 0.11 here, where a panel cut off or laid out apart is well over 0.2.
        awk -v d="$difference" 'BEGIN { exit !(d < 0.15) }' ||
            fail "at $dpi DPI the panel is not the one at 96 DPI enlarged (RMSE $difference)"
        before=$(logged 'set input HDMI1')
        xdotool mousemove $((${origin%,*} + 60 * dpi / 96)) $((${origin#*,} + 80 * dpi / 96)) click 1
        wait_for 5 logged_more_than "$before" 'set input HDMI1' ||
            fail "at $dpi DPI a click on HDMI 1 where it is drawn sent nothing"
    fi
    closed=$(probe zonedial close)
    [[ $(value exit "$closed") == 0 ]] || fail "the remote did not end at $dpi DPI: $closed"
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
kept=$(cat "$settings")

step "the uninstaller removes the program and leaves the settings"
kill "$simulator"
wait "$simulator" || true
wine "$installed/Uninstall.exe" /S
# The uninstaller runs from a copy of itself, which it starts and leaves.
wait_for 30 test ! -e "$installed/Uninstall.exe" || fail "the uninstaller did not finish"
for file in zonedial.exe Qt5Core.dll platforms/qwindows.dll; do
    [[ ! -e $installed/$file ]] || fail "the uninstaller left $file"
done
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller is still registered"
[[ $(cat "$settings") == "$kept" ]] || fail "the uninstaller touched the settings"
step "the Windows packages are as they should be"
