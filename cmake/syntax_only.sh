#!/bin/sh
# A compiler launcher that only checks a source: the compiler runs with
# -fsyntax-only (which still writes the dependency file), and an empty object
# file stands in for the one the build tool expects.
out=""
previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && out=$argument
  previous=$argument
done
"$@" -fsyntax-only && : > "$out"
