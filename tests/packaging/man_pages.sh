#!/usr/bin/env bash
# The manual pages say what the commands do: each long option a command's
# --help lists is in its page, cityinfo(1) names every settings key the
# program reads or writes (as the sources spell them: the first argument of
# ReadIniValue/WriteIniValue, or a k...Key constant), and man renders every
# page without a warning.
. "$(dirname "$0")/lib.sh"
pages="$CITYINFO_SOURCE_DIR/packaging/man"

for c in "${PACKAGING_COMMANDS[@]}"; do
  page="$pages/$c.1.in"
  [ -f "$page" ] || packaging_fail "no manual page for $c"
  rendered="$PACKAGING_WORK/$c.1"
  sed 's/@CITYINFO_RELEASE_DATE@/2000-01-01/; s/@PROJECT_VERSION@/0/' "$page" >"$rendered"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$rendered" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || packaging_fail "man warns about $c(1): $warnings"
  if help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$CITYINFO_BUILD_DIR/bin/$c" --help 2>/dev/null); then
    for option in $(grep -oE '^ +(-[a-zA-Z?], )?--[a-z][a-z-]*' <<<"$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$page" || packaging_fail "$c(1) does not describe $option"
    done
    echo "$c(1): every option of --help"
  else
    echo "$c has no --help of its own yet"
  fi
done

keys=$(grep -rhoE 'IniValue\(QStringLiteral\("[A-Za-z]+"\)|k[A-Za-z]*Key = QStringLiteral\("[A-Za-z]+"\)' \
         "$CITYINFO_SOURCE_DIR/src" | grep -oE '"[A-Za-z]+"' | tr -d '"' | sort -u)
[ -n "$keys" ] || packaging_fail "no settings keys found in the sources"
for key in $keys; do
  grep -qx "\\.B $key" "$pages/cityinfo.1.in" || packaging_fail "cityinfo(1) does not describe the settings key $key"
done
echo "cityinfo(1): every settings key ($(echo $keys))"
echo "PASS"
