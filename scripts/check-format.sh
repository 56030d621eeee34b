#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from what the
# repository's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
drifting=()
for source in "${sources[@]}"; do
  clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || drifting+=("$source")
done
if [ ${#drifting[@]} -gt 0 ]; then
  echo "not formatted by .clang-format (clang-format -i fixes them):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} sources as .clang-format has them"
