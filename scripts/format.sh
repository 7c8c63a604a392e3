#!/usr/bin/env bash
# Lays out the C++ sources with clang-format 14 and the root .clang-format.
#   scripts/format.sh                      rewrite every file in place (make format)
#   scripts/format.sh --check              change nothing; list the files whose layout
#                                          differs and exit 1 if there are any
#   ... --clang-format PATH                the binary to use (default: clang-format-14,
#                                          then clang-format)
# The files are found at each run: every .h, .hpp, .cpp and .cc file under the
# source folders, so a new file is checked before anyone adds it to git.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FOLDERS=(core discovery access drivers operations GUI tools tests bench fuzz)

mode=write
bin=
while (($#)); do
    case "$1" in
        --check) mode=check ;;
        --clang-format)
            bin=${2:-}
            shift
            ;;
        *)
            echo "usage: scripts/format.sh [--check] [--clang-format PATH]" >&2
            exit 2
            ;;
    esac
    shift
done

if [[ -z "$bin" ]]; then
    bin=$(command -v clang-format-14 || command -v clang-format || true)
fi
# In --check mode a missing or other clang-format is no fault of the tree: the
# check says why and exits 77, which the format_check test reports as skipped.
unusable() {
    echo "format: $1" >&2
    [[ "$mode" == check ]] && exit 77
    exit 1
}
if [[ -z "$bin" || ! -x "$bin" ]]; then
    unusable "clang-format not found${bin:+ ($bin)}; scripts/install-deps.sh installs the clang-format package"
fi
# Other versions lay out some constructs differently: the tree would flip
# back and forth between machines.
version=$("$bin" --version | head -n 1)
if [[ "$version" != *"version 14."* ]]; then
    unusable "$bin is not clang-format 14 ($version): the layout is not checked"
fi

cd "$root"
files=()
while IFS= read -r -d '' f; do
    files+=("$f")
done < <(find "${FOLDERS[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
    sort -z)

if [[ "$mode" == write ]]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$bin" -i --style=file
    exit 0
fi

# One clang-format per batch of files, batches in parallel; --dry-run names
# each file that differs in a "file:line:col: error:" line.
report=$(printf '%s\0' "${files[@]}" |
    xargs -0 -n 32 -P "$(nproc)" "$bin" --style=file --dry-run --Werror --ferror-limit=1 2>&1 || true)
mapfile -t differ < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error:' <<<"$report" | cut -d: -f1 | sort -u)
if ((${#differ[@]})); then
    echo "format: ${#differ[@]} of ${#files[@]} files differ from the layout of .clang-format (make format rewrites them):"
    printf '  %s\n' "${differ[@]}"
    exit 1
fi
if [[ -n "$report" ]]; then
    echo "format: clang-format failed:" >&2
    echo "$report" >&2
    exit 1
fi
echo "format: all ${#files[@]} files match .clang-format"
