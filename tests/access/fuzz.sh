#!/usr/bin/env bash
# Mutated copies of the Access fixtures through the isolated reader, and
# some through the whole conversion (cityinfo-import). Not part of the test
# suite: it runs for minutes. Prints the tally; fails when the calling
# program was harmed (a wait past the limits, an import that died or left
# files) or, with --asan, when the sanitizer finds a fault in our own code.
#
#   tests/access/fuzz.sh [--asan] [--build DIR] [harness options, e.g. --count 30000 --seed 7]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build
asan=
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --asan) asan=1 ;;
    --build) build=$2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done

cmake --build "$build" -j8 --target fuzz-access-reader cityinfo-import cityinfo-access-reader test-make-city-mdb >/dev/null
reader=$build/bin/cityinfo-access-reader
extra=()
if [ -n "$asan" ]; then
  # The reader alone, built with AddressSanitizer and UBSan: a fault in our
  # page code shows as a report naming our file, not only as a crash.
  asanbuild=$build-asan
  cmake -S "$root" -B "$asanbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCITYINFO_HARDENING=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" >/dev/null
  cmake --build "$asanbuild" -j8 --target cityinfo-access-reader >/dev/null
  reader=$asanbuild/bin/cityinfo-access-reader
  extra=(--memory-limit 0) # the sanitizer's shadow memory needs the address space
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$asan" ]; then
  # Reports go to files of their own: the reader's log is cut at 1 MB, and
  # the library may fill that before a report comes.
  mkdir -p "$work/asan"
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$work/asan/report
  export UBSAN_OPTIONS=print_stacktrace=1:log_path=$work/asan/report
fi
"$build/bin/test-make-city-mdb" "$work/city3.mdb" 3
"$build/bin/test-make-city-mdb" "$work/city40.mdb" 40
seeds=("$work/city3.mdb" "$work/city40.mdb")
for f in "$here"/fixtures/*.mdb "$here"/fixtures/*.accdb "$here"/fixtures/peers/*.mdb "$here"/fixtures/peers/*.accdb; do
  # The 3 MB file makes each input slow without adding a case the others lack.
  [ "$(stat -c %s "$f")" -le 1000000 ] && seeds+=("$f")
done
kept=$build/fuzz-kept
mkdir -p "$kept"
rc=0
"$build/bin/fuzz-access-reader" --reader "$reader" --import "$build/bin/cityinfo-import" --keep "$kept" \
  --count 30000 --convert 2000 "${extra[@]}" "${args[@]}" "${seeds[@]}" || rc=$?
if [ -n "$asan" ]; then
  # A report is the library's when the first frame that is the library's or
  # ours is in libmdb; ours when it is in src/access (frames of the C
  # library and the sanitizer between are passed over).
  library=0 ours=0
  for r in "$work"/asan/report*; do
    [ -e "$r" ] || continue
    first=$(grep -E '^ *#[0-9]+ ' "$r" | grep -oE 'libmdb|/src/access/[A-Za-z]+\.cpp' | head -1 || true)
    case $first in
      libmdb) library=$((library + 1)) ;;
      /src/access/*) ours=$((ours + 1)); cp "$r" "$kept/"; echo "our code: $first ($r)" ;;
      *) library=$((library + 1)) ;;
    esac
  done
  echo "sanitizer reports: $((library + ours)), in the library: $library, in our code: $ours"
  [ "$ours" -eq 0 ] || rc=1
fi
exit $rc
