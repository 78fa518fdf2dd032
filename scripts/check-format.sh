#!/usr/bin/env bash
# Fails, listing the files, when a tracked C++ source or header differs from what clang-format 14
# makes of it under .clang-format. Fix with: clang-format -i FILE...
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

# Other clang-format versions lay out some constructs differently; the tree follows 14.
format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null \
      && "$candidate" --version | grep -qE 'version 14\.'; then
    format="$candidate"
    break
  fi
done
if [ -z "$format" ]; then
  echo "clang-format 14 not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print | sed 's|^\./||' | sort)
fi

drifting=()
checked=0
for file in "${files[@]}"; do
  # A tracked file deleted in the working tree is someone's pending change, not a format fault.
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  if ! "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    drifting+=("$file")
  fi
done

if [ ${#drifting[@]} -ne 0 ]; then
  echo "Not formatted with clang-format 14 (${#drifting[@]} of $checked files):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "format: $checked files follow .clang-format"
