#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts an SPDX licence line at the top of every source file and script that git
# tracks, in the comment style of its kind, and leaves files that already have one
# alone, so that running it again changes nothing. The code is GPL-3.0-or-later; the
# software centre's entry is metadata under CC0-1.0 (as its metadata_license says).
# Images, fuzz corpora, JSON and documents are left out; the files it skips are listed.
#
#   ./tools/add-spdx-headers.sh [--dry-run]     --dry-run only lists what it would do
set -euo pipefail
cd "$(dirname "$0")/.."

dry_run=no
[ "${1:-}" = "--dry-run" ] && dry_run=yes

# The comment that carries the SPDX line in a file of this name, with the licence
# written as @LICENSE@; nothing for the files that take no header.
comment_for() {
    case "$1" in
        fuzz/corpus/*) ;;
        *.metainfo.xml) echo "<!-- SPDX-License-Identifier: CC0-1.0 -->" ;;
        *.cpp | *.h | *.h.in | *.rc) echo "// SPDX-License-Identifier: @LICENSE@" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py | *.pyi | *.pc.in \
            | *.bash | *.bash-completion | *.supp | *.desktop | .ci/run)
            echo "# SPDX-License-Identifier: @LICENSE@" ;;
        packaging/man/*.[1-8]) echo '.\" SPDX-License-Identifier: @LICENSE@' ;;
        *.ui | *.qrc | *.xml) echo "<!-- SPDX-License-Identifier: @LICENSE@ -->" ;;
        *)
            # Scripts without an extension, known by their first line.
            if head -n 1 "$1" | grep -q '^#!.*\(sh\|python3\?\)$'; then
                echo "# SPDX-License-Identifier: @LICENSE@"
            fi ;;
    esac
}

# Lines that must stay first: a script's #! line, Python's coding line, the XML
# declaration.
lines_to_keep() {
    local file=$1 keep=0
    head -n 1 "$file" | grep -q '^#!' && keep=1
    head -n 1 "$file" | grep -q '^<?xml' && keep=1
    sed -n "$((keep + 1))p" "$file" | grep -q '^#.*coding[:=]' && keep=$((keep + 1))
    echo "$keep"
}

changed=0
skipped=()
while IFS= read -r file; do
    [ -f "$file" ] || continue
    case "$file" in
        LICENSE | packaging/copyright) continue ;;
    esac
    template=$(comment_for "$file")
    if [ -z "$template" ]; then
        skipped+=("$file")
        continue
    fi
    head -n 5 "$file" | grep -q 'SPDX-License-Identifier:' && continue
    header=${template/@LICENSE@/GPL-3.0-or-later}
    keep=$(lines_to_keep "$file")
    echo "$file: $header"
    changed=$((changed + 1))
    [ "$dry_run" = yes ] && continue
    {
        head -n "$keep" "$file"
        printf '%s\n' "$header"
        tail -n +"$((keep + 1))" "$file"
    } >"$file.spdx"
    chmod --reference="$file" "$file.spdx"
    mv "$file.spdx" "$file"
done < <(git ls-files)

echo "SPDX line added to $changed files$([ "$dry_run" = yes ] && echo ' (dry run)')."
echo "Left without one (images, data, documents):"
printf '  %s\n' "${skipped[@]}" | grep -v '\(\.png\|\.ico\|\.svg\|\.md\)$' \
    | grep -v '^  fuzz/corpus/' || true
