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
FOLDERS=(core discovery access drivers GUI tools tests bench fuzz)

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
if [[ -z "$bin" || ! -x "$bin" ]]; then
    echo "format: clang-format not found${bin:+ ($bin)}; scripts/install-deps.sh installs the clang-format package" >&2
    exit 1
fi
# Other versions lay out some constructs differently: the tree would flip
# back and forth between machines.
version=$("$bin" --version)
if [[ "$version" != *"version 14."* ]]; then
    echo "format: $bin is not clang-format 14: $version" >&2
    exit 1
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

differ=()
for f in "${files[@]}"; do
    if ! "$bin" --style=file "$f" | cmp -s - "$f"; then
        differ+=("$f")
    fi
done
if ((${#differ[@]})); then
    echo "format: ${#differ[@]} of ${#files[@]} files differ from the layout of .clang-format (make format rewrites them):"
    printf '  %s\n' "${differ[@]}"
    exit 1
fi
echo "format: all ${#files[@]} files match .clang-format"
