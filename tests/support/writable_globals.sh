#!/usr/bin/env bash
# Fails, naming them, when a library given holds writable data of static
# storage but the instruction-set dispatch and the one atomic the stop
# signals' handler sets: every other state belongs to a chain, a run or a
# stop token, never to the process.
set -euo pipefail
allowed='ProductCode\(\)::code$|^\(anonymous namespace\)::received$'
found=0
for library in "$@"; do
  while read -r _ type name; do
    case "$type" in
      b | B | d | D) ;;
      *) continue ;;
    esac
    [[ "$name" =~ $allowed ]] && continue
    echo "$(basename "$library"): writable global: $name"
    found=1
  done < <(nm -C --defined-only "$library" | grep -E '^[0-9a-f]+ [bBdD] ')
done
exit $found
