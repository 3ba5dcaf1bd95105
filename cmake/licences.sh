#!/usr/bin/env bash
# Writes the open-source licence list the program embeds: one block per
# distinct licence text, taken from the Debian copyright file of each
# package that provides a library the program links (or a header it
# includes), plus DuckDB's own licence file.
#   licences.sh OUT DUCKDB_LICENSE DUCKDB_VERSION ITEM...
# An ITEM is a library's link name ("pq", "GL") or an absolute file path.
set -euo pipefail
out=$1 duck_licence=$2 duck_version=$3
shift 3
libdirs=(/usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib /lib)

# The Debian package holding a file (after symlinks), or nothing.
package_of() {
  local f r
  r=$(readlink -f "$1")
  for f in "$r" "${r/#\/usr\/lib/\/lib}" "${r/#\/lib/\/usr\/lib}"; do
    dpkg -S "$f" 2>/dev/null | head -1 | cut -d: -f1 && return 0
  done
  return 0
}

declare -A pkgs=()
for item in "$@"; do
  file=""
  if [[ $item == /* ]]; then
    file=$item
  else
    for d in "${libdirs[@]}"; do
      for f in "$d/lib$item.so" "$d/lib$item.a"; do
        [ -e "$f" ] && { file=$f; break 2; }
      done
    done
  fi
  [ -n "$file" ] || { echo "licences.sh: no file for $item" >&2; continue; }
  p=$(package_of "$file")
  [ -n "$p" ] || { echo "licences.sh: no package owns $file" >&2; continue; }
  pkgs[$p]=1
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# SPDX identifier and full name from a Debian licence short name.
spdx() {
  case "$1" in
    Expat|MIT|MIT-like) echo "MIT|MIT License" ;;
    Apache-2.0) echo "Apache-2.0|Apache License 2.0" ;;
    BSD-2-Clause|BSD-2-clause) echo "BSD-2-Clause|BSD 2-Clause \"Simplified\" License" ;;
    BSD-3-Clause|BSD-3-clause|BSD-3-google|BSD-3-clause-Cambridge*) echo "BSD-3-Clause|BSD 3-Clause \"New\" or \"Revised\" License" ;;
    ZLib|Zlib|zlib) echo "Zlib|zlib License" ;;
    PostgreSQL) echo "PostgreSQL|PostgreSQL License" ;;
    GPL-2|GPL-2.0) echo "GPL-2.0-only|GNU General Public License v2.0 only" ;;
    GPL-2+) echo "GPL-2.0-or-later|GNU General Public License v2.0 or later" ;;
    LGPL-2+) echo "LGPL-2.0-or-later|GNU Library General Public License v2 or later" ;;
    LGPL-2.1|LGPL-2.1-only) echo "LGPL-2.1-only|GNU Lesser General Public License v2.1 only" ;;
    LGPL-2.1+) echo "LGPL-2.1-or-later|GNU Lesser General Public License v2.1 or later" ;;
    LGPL-2.1+~OpenSSL) echo "LGPL-2.1-or-later|GNU Lesser General Public License v2.1 or later, with the OpenSSL exception" ;;
    BSL-1.0|Boost) echo "BSL-1.0|Boost Software License 1.0" ;;
    curl) echo "curl|curl License" ;;
    FTL) echo "FTL|Freetype Project License" ;;
    libpng) echo "Libpng|PNG Reference Library License" ;;
    public-domain) echo "LicenseRef-public-domain|Public Domain" ;;
    "public-domain or Expat") echo "MIT|Public Domain or MIT License" ;;
    "") echo "LicenseRef-see-text|Licence terms in the text below" ;;
    *" and "*) IFS='|' read -r id name <<<"$(spdx "${1%% and *}")"; echo "$id|$name, and others" ;;
    *) echo "LicenseRef-$(printf %s "$1" | tr -c 'A-Za-z0-9.+-' -)|$1" ;;
  esac
}

# The licence of a copyright file's "Files: *" paragraph (machine-readable
# files), or empty.
main_licence() {
  awk '
    /^Files:[ \t]*\*[ \t]*$/ { star = 1; next }
    /^$/ { star = 0 }
    star && /^License:/ { sub(/^License:[ \t]*/, ""); print; exit }
  ' "$1"
}

n=0
add_block() {  # component, licence file, debian short name
  local comp=$1 file=$2 short=$3 key
  key=$(sha256sum "$file" | cut -c1-64)
  if [ ! -e "$work/$key.text" ]; then
    n=$((n + 1))
    # A text line "@@end" would end the block early; the list never holds one.
    sed 's/^@@end$/ @@end/' "$file" >"$work/$key.text"
    spdx "$short" >"$work/$key.id"
  fi
  echo "$comp" >>"$work/$key.used"
}

for p in "${!pkgs[@]}"; do
  c=/usr/share/doc/$p/copyright
  [ -f "$c" ] || { echo "licences.sh: $p has no copyright file" >&2; continue; }
  v=$(dpkg-query -W -f='${Version}' "$p")
  add_block "$p $v" "$c" "$(main_licence "$c" | head -1 | sed 's/[ \t]*$//')"
done
add_block "duckdb $duck_version" "$duck_licence" MIT

{
  sort <<<"$(cat "$work"/*.used)" | sha256sum | cut -c1-64 | sed 's/^/@@crates /'
  for idf in "$work"/*.id; do
    key=$(basename "$idf" .id)
    IFS='|' read -r id name <"$idf"
    printf '%s\t%s\t%s\n' "$id" "$name" "$key"
  done | sort -t $'\t' -k1,1 -k2,2 -k3,3 | while IFS=$'\t' read -r id name key; do
    echo "@@license $id"
    echo "@@name $name"
    echo "@@used-by $(sort "$work/$key.used" | paste -sd, | sed 's/,/, /g')"
    echo "@@text"
    cat "$work/$key.text"
    # A file without a final line break still ends before the marker.
    [ -z "$(tail -c1 "$work/$key.text")" ] || echo
    echo "@@end"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
