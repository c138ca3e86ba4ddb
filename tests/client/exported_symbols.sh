#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the client library exports its programming interface and nothing else:
# the defined symbols of its dynamic symbol table, demangled, against the reviewed
# list exported-symbols.txt, and mangled against the Debian symbols file of its
# package, whose library name must be the library's SONAME. Prints every difference.
#   ROVANTA_CLIENT_LIBRARY=<librovanta_client.so> exported_symbols.sh <list> <symbols file>
set -uo pipefail
library=${ROVANTA_CLIENT_LIBRARY:?the library to check}
list=${1:?the list of exported symbols}
debian_symbols=${2:?the Debian symbols file}

exported() {
    nm --dynamic --defined-only --format=just-symbols "$@" "$library" | LC_ALL=C sort -u
}

status=0
# Constructors and destructors have two or three mangled names and one demangled.
if ! diff -u --label "$list" --label "exported by $library" "$list" <(exported --demangle)
then
    echo "The library's exports differ from $list (- listed, + exported)." \
         "Mark the programming interface ROVANTA_EXPORT, keep the rest hidden, and" \
         "update the list after review: nm -D --defined-only -C -j LIBRARY | LC_ALL=C sort -u"
    status=1
fi

soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
header=$(head -n 1 "$debian_symbols" | cut -d ' ' -f 1)
if [[ $header != "$soname" ]]; then
    echo "$debian_symbols is for $header, the library's SONAME is $soname"
    status=1
fi
if ! diff -u --label "$debian_symbols" --label "exported by $library" \
        <(sed -n 's/^ \([^ ]*\)@Base .*/\1/p' "$debian_symbols" | LC_ALL=C sort) \
        <(exported); then
    echo "The Debian symbols file differs from the library's exports (- listed, + exported)." \
         "A new symbol is listed as \" SYMBOL@Base VERSION\", VERSION the first release with it."
    status=1
fi
exit $status
