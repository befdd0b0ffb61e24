#!/usr/bin/env bash
# Checks every C and C++ file of the tree (tracked, or new and not ignored) against .clang-format; with --fix, rewrites
# the ones that differ. The style is clang-format 14's reading of the file, the
# version Debian 12 ships, so another version may disagree on a few lines.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
[ "${1:-}" = "--fix" ] && fix=1

files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")  # a file deleted but not yet staged is no longer ours to check
done < <(git ls-files --cached --others --exclude-standard '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
[ ${#files[@]} -eq 0 ] && exit 0

if [ $fix -eq 1 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: these files differ from .clang-format:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "format: run scripts/check-format.sh --fix (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
