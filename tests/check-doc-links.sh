#!/usr/bin/env bash
# Every link of the README and of the pages in doc/ names a file of the tree:
# a link is resolved from the page it is on, its #part left aside; links to
# other sites (http:, https:, mailto:) and to a part of the same page are not
# followed.
# usage: check-doc-links.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd -P)
broken=0
checked=0
for page in "$root/README.md" "$root"/doc/*.md; do
    folder=$(dirname "$page")
    # [text](target) and ![text](target), one a line as grep finds them.
    while IFS= read -r target; do
        case $target in
            http:* | https:* | mailto:* | '#'*) continue ;;
        esac
        file=${target%%#*}
        checked=$((checked + 1))
        resolved=$(realpath -m "$folder/$file")
        if [[ $resolved != "$root"/* || ! -e $resolved ]]; then
            echo "FAIL: ${page#"$root"/} links to $target, which is no file of the tree" >&2
            broken=1
        fi
    done < <(grep -o '\]([^) ]*)' "$page" | sed 's/^](//; s/)$//')
done
[[ $broken == 0 ]] || exit 1
echo "ok   $checked links of the README and doc/ name files of the tree"
