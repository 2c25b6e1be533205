#!/usr/bin/env bash
# The Debian package, made by cpack from the build tree: lintian finds no
# error and no warning, the package holds every installed file in its place,
# and it depends on what the program loads by name besides what the
# shared-library analysis finds.
. "$(dirname "$0")/lib.sh"
deb=$(packaging_pack DEB "$PACKAGING_WORK/pack")
[ -n "$deb" ] || packaging_fail "cpack made no .deb"
echo "package: $(basename "$deb")"

rc=0
findings=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || rc=$?
printf '%s\n' "$findings" | grep -v 'running with root privileges' || true
[ $rc -eq 0 ] || packaging_fail "lintian reports errors or warnings"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' >"$PACKAGING_WORK/contents"
while read -r f; do
  grep -qxF "$f" "$PACKAGING_WORK/contents" || packaging_fail "the package lacks /usr/$f"
done < <(packaging_expected_files)

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libqt6sql6-sqlite libqt6sql6-psql fonts-arphic-uming fonts-wqy-microhei qt6-translations-l10n \
         libmdb3 xdg-utils libqt6widgets6 libqt6sql6; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || packaging_fail "Depends lacks $p"
done
echo "PASS"
