#!/usr/bin/env bash
# Installs the build tree into a temporary root and checks it:
#   test_install_tree.sh BUILD PREFIX EXPECTED_LIST CHECK_INSTALLED
# - the files are exactly those of EXPECTED_LIST (no test package, test or benchmark program);
# - every program and library finds its libraries through a run path relative to itself;
# - the installed programs run from the tree (CHECK_INSTALLED).
set -euo pipefail
build="$1" prefix="$2" expected="$3" check="$4"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null

actual="$(cd "$root" && find . -type f -o -type l | sed 's#^\.##' | sort)"
if ! diff -u <(grep -v '^$' "$expected" | sort) <(printf '%s\n' "$actual"); then
  echo "the install tree differs from the table (- missing, + unexpected)" >&2
  exit 1
fi

status=0
while IFS= read -r file; do
  if ! head -c 4 "$root$file" | grep -q 'ELF'; then continue; fi
  runpath="$(readelf -d "$root$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  case "$file" in
    */bin/*) want='$ORIGIN/../lib/csosn' ;;
    *) want='$ORIGIN' ;;
  esac
  if [ "$runpath" != "$want" ]; then
    echo "$file: run path '$runpath', expected '$want'" >&2
    status=1
  fi
done <<<"$actual"
[ "$status" -eq 0 ] || exit 1

"$check" "$root" "$prefix"
