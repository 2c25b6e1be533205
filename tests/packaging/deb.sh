#!/usr/bin/env bash
# The Debian package as a release makes it: the source package in debian/,
# built by dpkg-buildpackage -b in a copy of the source tree. lintian
# --pedantic finds nothing in it; it holds every installed file in its
# place; the menu entry and the metainfo it installs pass their validators;
# its programs carry no RUNPATH;
# it depends on what the program cannot run without (what dh_shlibdeps finds,
# and the Qt SQLite driver it loads by name) and recommends the optional
# parts; its maintainer is the changelog's, and its copyright file carries
# the licence of LICENSE.
. "$(dirname "$0")/lib.sh"
version=$(sed -n '1s/^cityinfo (\([^)]*\)).*/\1/p' "$CITYINFO_SOURCE_DIR/debian/changelog")
src="$PACKAGING_WORK/cityinfo-$version"
packaging_source_copy "$src"
echo "building cityinfo $version with dpkg-buildpackage -b"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8 # a shared machine
( cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc ) \
  >"$PACKAGING_WORK/build.log" 2>&1 || { tail -n 60 "$PACKAGING_WORK/build.log" >&2; packaging_fail "dpkg-buildpackage failed"; }
deb="$PACKAGING_WORK/cityinfo_${version}_$(dpkg --print-architecture).deb"
changes="$PACKAGING_WORK/cityinfo_${version}_$(dpkg --print-architecture).changes"
[ -f "$deb" ] || packaging_fail "dpkg-buildpackage made no $(basename "$deb")"
echo "package: $(basename "$deb")"

# Errors, warnings and pedantic tags fail the check; informational tags are
# shown.
rc=0
findings=$(lintian --pedantic --fail-on error,warning,pedantic --display-info "$changes" 2>&1) || rc=$?
printf '%s\n' "$findings" | grep -v 'running with root privileges' || true
[ $rc -eq 0 ] || packaging_fail "lintian --pedantic has findings"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' >"$PACKAGING_WORK/contents"
while read -r f; do
  grep -qxF "$f" "$PACKAGING_WORK/contents" || packaging_fail "the package lacks /usr/$f"
done < <(packaging_expected_files)

unpacked="$PACKAGING_WORK/unpacked"
dpkg-deb -x "$deb" "$unpacked"
bash "$PACKAGING_DIR/silent.sh" desktop-file-validate "$unpacked/usr/share/applications/$CITYINFO_APP_ID.desktop"
bash "$PACKAGING_DIR/silent.sh" appstreamcli validate --no-net "$unpacked/usr/share/metainfo/$CITYINFO_APP_ID.metainfo.xml"
for f in "$unpacked"/usr/bin/* "$unpacked"/usr/libexec/cityinfo/*; do
  if readelf -d "$f" | grep -qE 'RPATH|RUNPATH'; then
    packaging_fail "${f#"$unpacked"} carries a RUNPATH"
  fi
done

relations() { dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
depends=$(relations Depends)
recommends=$(relations Recommends)
echo "Depends: $(echo $depends)"
echo "Recommends: $(echo $recommends)"
for p in libqt6sql6-sqlite libqt6widgets6 libqt6sql6 libmdb3 libpq5 libsqlite3-0 libproj25 libgdal32; do
  grep -qx "$p" <<<"$depends" || packaging_fail "Depends lacks $p"
done
grep -qx 'libxlsxwriter[0-9]*' <<<"$depends" || packaging_fail "Depends lacks libxlsxwriter"
for p in libqt6sql6-psql qt6-image-formats-plugins fonts-arphic-uming fonts-wqy-microhei qt6-translations-l10n xdg-utils \
         libjs-leaflet libjs-leaflet.markercluster; do
  grep -qx "$p" <<<"$recommends" || packaging_fail "Recommends lacks $p"
  ! grep -qx "$p" <<<"$depends" || packaging_fail "$p is a Depends, not a Recommends"
done

changelog_maintainer=$(sed -n '0,/^ -- /s/^ -- \(.* <[^>]*>\)  .*/\1/p' "$CITYINFO_SOURCE_DIR/debian/changelog")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$changelog_maintainer" ] ||
  packaging_fail "Maintainer '$(dpkg-deb -f "$deb" Maintainer)' is not the changelog's '$changelog_maintainer'"
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || packaging_fail "no Homepage"

# The licence's terms, as debian/copyright indents them.
terms=$(sed -n '/^Permission is hereby granted/,$p' "$CITYINFO_SOURCE_DIR/LICENSE" | sed 's/^$/./; s/^/ /')
grep -qF -- "$(head -n1 <<<"$terms")" "$unpacked/usr/share/doc/cityinfo/copyright" || packaging_fail "copyright lacks the licence"
expat=$(awk '$0 == "License: Expat" {f = 1; text = ""; next}
             f && /^ / {text = text $0 "\n"; next}
             f {if (text != "") {printf "%s", text; exit} f = 0}' "$unpacked/usr/share/doc/cityinfo/copyright")
[ "$expat" = "$terms" ] ||
  packaging_fail "the copyright file's Expat text is not LICENSE's"
echo "PASS"
