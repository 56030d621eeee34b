#!/usr/bin/env bash
# Fails, naming them, when a library given holds writable data of static
# storage but the instruction-set dispatch and the one atomic the stop
# signals' handler sets: every other state belongs to a chain, a run or a
# stop token, never to the process. Data that is read-only once relocated
# (tables of pointers, vtables: .data.rel.ro) is not writable, and neither
# is the data file's layout table, a constant formed once at its first use
# (with its guard) because it takes the parameters from their own table.
set -euo pipefail
allowed='ProductCode\(\)::code$|^\(anonymous namespace\)::received$|^(guard variable for )?DataFileLayoutTable\(\)::table$'
found=0
for library in "$@"; do
  while IFS=$'\t' read -r head name; do
    section=$(awk '{ print $(NF) }' <<<"$head")
    [[ "$section" =~ ^\.(data|bss) ]] || continue
    [[ "$section" =~ ^\.data\.rel\.ro ]] && continue
    name=${name#* }
    [[ "$name" =~ ^\.hidden ]] && continue
    [[ "$name" =~ $allowed ]] && continue
    echo "$(basename "$library"): writable global: $name"
    found=1
  done < <(objdump -t -C "$library" | grep -E '^[0-9a-f]+ .{6}O ')
done
exit $found
