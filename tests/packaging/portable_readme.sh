#!/usr/bin/env bash
# The portable folder's README names every package the folder needs on a
# Debian machine: each library its commands and helpers are linked with, and the Qt
# plug-ins it loads by name (the SQLite driver, the X11 platform), comes
# from a package of the README's install line or from one those depend on;
# the line names the CJK fonts and xdg-utils, which no library tells of.
. "$(dirname "$0")/lib.sh"
readme="$CITYINFO_SOURCE_DIR/README.md"
line=$(grep -A3 'portable-packages:' "$readme" | grep -m1 '^sudo apt install ') ||
  packaging_fail "README.md has no install line for the portable folder"
read -r -a named <<<"${line#sudo apt install }"
echo "README names: ${named[*]}"
for p in "${named[@]}"; do
  apt-cache show "$p" >/dev/null 2>&1 || packaging_fail "README names $p, which is no package here"
done

# What those packages bring with them.
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances "${named[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u >"$PACKAGING_WORK/brought"

# The package of a file, under any of its names (/lib is /usr/lib on a
# merged /usr, and dpkg knows one of them).
package_of() {
  local name
  for name in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1"; do
    dpkg -S "$name" 2>/dev/null | head -n1 | sed 's/:.*//' | grep . && return 0
  done
  return 0
}

IFS=, read -r -a helpers <<<"${CITYINFO_HELPERS:-}"
needed=()
for c in "${PACKAGING_COMMANDS[@]}" "${helpers[@]}"; do
  while read -r lib; do
    [[ $lib == ld-linux* ]] && continue # the dynamic loader, libc6's own
    path=$(ldd "$CITYINFO_BUILD_DIR/bin/$c" | awk -v l="$lib" '$1 == l {print $3}')
    [ -n "$path" ] || packaging_fail "$c needs $lib, which is not found here"
    needed+=("$(package_of "$path")")
  done < <(readelf -d "$CITYINFO_BUILD_DIR/bin/$c" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
plugins=$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
for plugin in sqldrivers/libqsqlite.so platforms/libqxcb.so; do
  needed+=("$(package_of "$plugins/$plugin")")
done
missing=()
for p in $(printf '%s\n' "${needed[@]}" | sort -u); do
  [ -n "$p" ] || packaging_fail "a library the commands need belongs to no package"
  grep -qx "$p" "$PACKAGING_WORK/brought" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || packaging_fail "the README's install line brings no ${missing[*]}"
for p in fonts-arphic-uming fonts-wqy-microhei xdg-utils; do
  printf '%s\n' "${named[@]}" | grep -qx "$p" || packaging_fail "the README's install line lacks $p"
done
echo "needed and brought: $(printf '%s\n' "${needed[@]}" | sort -u | tr '\n' ' ')"
echo "PASS"
