#!/bin/sh
# Compiler launcher step, between the cache's settings and the cache: runs the command it is
# given, first removing the precompiled header that the command writes (-o <file>.gch), if an
# earlier build left one. The compiler would read the old header while it writes the new one,
# so the cache would hash the old one into the new one's key: a build folder that had one
# would never share the cache with a fresh clone, and every later compile that reads the
# header would miss too.
previous=""
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    case "$argument" in
      *.gch | *.pch) rm -f -- "$argument" ;;
    esac
  fi
  previous="$argument"
done
exec "$@"
