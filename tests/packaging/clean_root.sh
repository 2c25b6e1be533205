#!/usr/bin/env bash
# The portable folder on a clean Debian 12: a minimal root made by
# debootstrap from Debian's packages, with only the packages of the
# README's install line added (no recommended ones). There no library of
# the folder's programs is missing, its GIS reader reads a coordinate
# system, its cityinfo-initdb makes a database, and cityinfo comes up on it
# in a real window (on an X server of this machine, whose socket the root
# sees) and writes its snapshot.
#
# Needs root (chroot, mounts) and Debian's mirror; run by hand or with
#   cmake -DCITYINFO_TEST_CLEAN_ROOT=ON (ctest -R packaging_clean_root).
#   CITYINFO_CLEAN_ROOT=FOLDER keeps the root there between runs.
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || packaging_fail "needs root for chroot"
command -v debootstrap >/dev/null || packaging_fail "needs debootstrap"
mirror=${CITYINFO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=${CITYINFO_CLEAN_ROOT:-$PACKAGING_WORK/root}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "debootstrap --variant=minbase bookworm $root $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$PACKAGING_WORK/debootstrap.log" 2>&1 ||
    { tail -n 30 "$PACKAGING_WORK/debootstrap.log" >&2; packaging_fail "debootstrap failed"; }
fi
mounted=()
bind() { mkdir -p "$root$1"; mount --bind "$1" "$root$1"; mounted=("$root$1" "${mounted[@]}"); }
unmount() { local m; for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

line=$(grep -A3 'portable-packages:' "$CITYINFO_SOURCE_DIR/README.md" | grep -m1 '^sudo apt install ')
read -r -a packages <<<"${line#sudo apt install }"
echo "installing the README's packages: ${packages[*]}"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"; mounted=("$root/proc")
bind /dev
in_root apt-get update -q >"$PACKAGING_WORK/apt.log" 2>&1 &&
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}" \
    >>"$PACKAGING_WORK/apt.log" 2>&1 || { unmount; tail -n 30 "$PACKAGING_WORK/apt.log" >&2; packaging_fail "apt-get failed"; }

archive=$(packaging_pack_portable "$PACKAGING_WORK/pack")
rm -rf "$root/opt/portable"
mkdir -p "$root/opt/portable"
tar -xzf "$archive" -C "$root/opt/portable"
folder=$(cd "$root/opt/portable" && ls -d */ | head -n1)
folder="/opt/portable/${folder%/}"

IFS=, read -r -a helpers <<<"${CITYINFO_HELPERS:-}"
for c in "${PACKAGING_COMMANDS[@]}" "${helpers[@]}"; do
  if in_root ldd "$folder/$c" | grep 'not found'; then
    unmount
    packaging_fail "$c lacks a library in the clean root"
  fi
done
# The GIS reader finds PROJ's database of systems.
[ "$(in_root "$folder/cityinfo-gisread" crs EPSG:4326)" = '{"epsg":4326}' ] ||
  { unmount; packaging_fail "cityinfo-gisread cannot read a system in the clean root"; }
in_root "$folder/cityinfo" --version || { unmount; packaging_fail "cityinfo --version failed"; }
in_root "$folder/cityinfo-initdb" "$folder/Data.mdb" || { unmount; packaging_fail "cityinfo-initdb failed"; }

# A real window: the X server runs here, the program in the root.
packaging_x_session clean_root "$root$folder"
trap 'e2e_cleanup; unmount; rm -rf "$PACKAGING_WORK"' EXIT
bind /tmp/.X11-unix
( exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    QT_QPA_PLATFORM=xcb "$folder/cityinfo" >"$E2E_DIR/app.log" 2>&1 ) &
E2E_APP_PID=$!
E2E_MAIN=$(e2e_wait_window '城市基本信息' NORMAL 30)
e2e_wait_maximized "$E2E_MAIN"
sleep 1
e2e_screenshot main-window
packaging_snapshot_into "$root$folder"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
cat "$E2E_DIR/app.log"
e2e_log "PASS"
