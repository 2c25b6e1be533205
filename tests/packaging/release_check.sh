#!/usr/bin/env bash
# The release step refuses what is not ready: the newest changelog entry
# UNRELEASED, the placeholder maintainer of the source tree, a maintainer
# debian/control does not share, a version not the project's; and takes a
# tree that has none of these. Checked on copies of debian/ and
# CMakeLists.txt, changed as a release would change them.
. "$(dirname "$0")/lib.sh"
release="$CITYINFO_SOURCE_DIR/scripts/release"

# A copy of the release's inputs, changed by the sed expressions given for
# the changelog's first entry and debian/control.
tree() {
  local dir="$PACKAGING_WORK/$1" changelog_edit=$2 control_edit=$3
  mkdir -p "$dir/debian"
  cp "$CITYINFO_SOURCE_DIR/CMakeLists.txt" "$dir/"
  cp "$CITYINFO_SOURCE_DIR/debian/control" "$CITYINFO_SOURCE_DIR/debian/changelog" "$dir/debian/"
  sed -i "$changelog_edit" "$dir/debian/changelog"
  sed -i "$control_edit" "$dir/debian/control"
  echo "$dir"
}
expect() {
  local status=$1 what=$2 dir=$3 out rc=0
  out=$("$release" --check "$dir" 2>&1) || rc=$?
  echo "$out"
  [ "$rc" = "$status" ] || packaging_fail "$what: status $rc, expected $status"
  shift 3
  for reason in "$@"; do
    grep -qF "$reason" <<<"$out" || packaging_fail "$what: the refusal does not say '$reason'"
  done
}

real='s/<maintainer@cityinfo.invalid>/<releases@cityinfo.org>/'
released='1s/) UNRELEASED;/) unstable;/'
expect 1 "the tree as it is" "$(tree asis '' '')" UNRELEASED "is the placeholder"
expect 0 "a finished release" "$(tree ready "$real; $released" "$real")"
expect 1 "another maintainer in debian/control" "$(tree control "$real; $released" '')" \
  "is not debian/control's"
expect 1 "an example address" "$(tree example "s/<maintainer@cityinfo.invalid>/<me@example.org>/; $released" \
  "s/<maintainer@cityinfo.invalid>/<me@example.org>/")" "is the placeholder"
expect 1 "a version not the project's" "$(tree version "$real; $released; 1s/(\\([0-9.]*\\))/(9.9.9)/" "$real")" \
  "is not the project's"
echo "PASS"
