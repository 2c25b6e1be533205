#!/usr/bin/env bash
# Runs a checker and fails when it fails or says anything beyond its
# success line: a warning or a hint counts as a finding.
set -uo pipefail
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
[ $rc -eq 0 ] || { echo "FAIL: $1 exited with $rc" >&2; exit 1; }
rest=$(printf '%s\n' "$out" | grep -v -e '^$' -e 'Validation was successful' || true)
[ -z "$rest" ] || { echo "FAIL: $1 reported findings" >&2; exit 1; }
echo "PASS"
