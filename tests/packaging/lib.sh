# Shared steps of the packaging checks: what an installation holds, and a
# build tree installed or packed into a folder of the check's own.

set -euo pipefail

: "${CITYINFO_BUILD_DIR:?the build tree}" "${CITYINFO_APP_ID:?the application id}"
: "${CITYINFO_COMMANDS:?the commands, comma-separated}" "${CMAKE_COMMAND:?}" "${CPACK_COMMAND:?}"
: "${CITYINFO_SOURCE_DIR:?the source tree}"
IFS=, read -r -a PACKAGING_COMMANDS <<<"$CITYINFO_COMMANDS"
PACKAGING_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The check's own folder, removed at the end.
PACKAGING_WORK=$(mktemp -d /tmp/cityinfo-packaging.XXXXXX)
trap 'rm -rf "$PACKAGING_WORK"' EXIT

packaging_fail() { echo "FAIL: $*" >&2; exit 1; }

# The files an installation holds, relative to its prefix.
packaging_expected_files() {
  local c size
  for c in "${PACKAGING_COMMANDS[@]}"; do
    echo "bin/$c"
    echo "share/man/man1/$c.1.gz"
  done
  echo "libexec/cityinfo/cityinfo-access-reader"
  echo "libexec/cityinfo/cityinfo-gisread"
  echo "share/applications/$CITYINFO_APP_ID.desktop"
  echo "share/metainfo/$CITYINFO_APP_ID.metainfo.xml"
  for size in 16 22 24 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/$CITYINFO_APP_ID.png"
  done
  echo "share/icons/hicolor/scalable/apps/$CITYINFO_APP_ID.svg"
  echo "share/doc/cityinfo/copyright"
  echo "share/doc/cityinfo/changelog.gz"
}

# Packs the build tree's portable folder into a folder; prints the
# archive's path.
packaging_pack_portable() {
  local out=$1
  "$CPACK_COMMAND" --config "$CITYINFO_BUILD_DIR/CPackConfig.cmake" -G TGZ -B "$out" >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; packaging_fail "cpack -G TGZ failed"; }
  find "$out" -maxdepth 1 -type f -name '*.tar.gz' | head -n1
}

# The source tree as a clean clone holds it (the files git knows, with
# what is not committed yet), copied into a folder of its own.
packaging_source_copy() {
  local out=$1
  mkdir -p "$out"
  if git -C "$CITYINFO_SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$CITYINFO_SOURCE_DIR" ls-files -z --cached --others --exclude-standard |
      (cd "$CITYINFO_SOURCE_DIR" && tar --null -T - -cf -) | tar -xf - -C "$out"
  else
    tar -C "$CITYINFO_SOURCE_DIR" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$out"
  fi
}

# The private X server of the real-window suite, for the program in the
# given folder, with a home of its own (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME
# under the check's folder). Screenshots go under the check's name.
packaging_x_session() {
  local name=$1 folder=$2
  export E2E_PROGRAM="$folder/cityinfo" E2E_INITDB="$folder/cityinfo-initdb"
  export E2E_ARTIFACTS="$E2E_ARTIFACTS_ROOT/$name"
  . "$PACKAGING_DIR/../e2e/lib.sh"
  e2e_setup
  trap 'e2e_cleanup; rm -rf "$PACKAGING_WORK"' EXIT
  export HOME="$PACKAGING_WORK/home"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$HOME"
}

# With the main window up: the view command writes the snapshot ~temp.jpg
# into the given folder (a BMP) and opens the viewer; the viewer is closed.
packaging_snapshot_into() {
  local folder=$1 viewer
  xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+v
  viewer=$(e2e_wait_window '视图查看' '' 20)
  [ "$(head -c 2 "$folder/~temp.jpg" 2>/dev/null)" = "BM" ] || e2e_fail "no snapshot ~temp.jpg in $folder"
  e2e_close_window "$viewer"
  sleep 0.5
}
