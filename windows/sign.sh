#!/usr/bin/env bash
# Authenticode-signs a Windows program in place with Debian's osslsigncode,
# when ZONEDIAL_SIGN_PKCS12 names a PKCS#12 file and ZONEDIAL_SIGN_PASSWORD
# holds its password, with a timestamp from ZONEDIAL_SIGN_TIMESTAMP_URL when
# that is set. Without a certificate it leaves the file as it is. The
# password goes to osslsigncode on its standard input: never on a command
# line, which other users can read, nor into a file.
# usage: sign.sh FILE
set -euo pipefail
file=$1
[[ -n ${ZONEDIAL_SIGN_PKCS12:-} ]] || exit 0
options=(sign -pkcs12 "$ZONEDIAL_SIGN_PKCS12" -readpass - -h sha256 -n zonedial)
[[ -z ${ZONEDIAL_SIGN_TIMESTAMP_URL:-} ]] || options+=(-t "$ZONEDIAL_SIGN_TIMESTAMP_URL")
printf '%s' "${ZONEDIAL_SIGN_PASSWORD:-}" |
    osslsigncode "${options[@]}" -in "$file" -out "$file.signed" >/dev/null
mv "$file.signed" "$file"
