#!/usr/bin/env bash
# Checks that the tree compiles with clang: every translation unit of a build
# tree's compile_commands.json (product, tests, benchmarks, fuzz entry points
# and tools, as the tree compiles them) goes through clang++ -fsyntax-only,
# several at once.
#   scripts/clang-check.sh                 check; the diagnostics of each unit that
#                                          has any, exit 1 if a unit has an error
#   ... --build DIR                        the build tree whose compile_commands.json
#                                          is read (default: build)
#   ... --jobs N                           compilers run at once (default: nproc)
#   ... --clang PATH                       the C++ compiler to use (default: clang++-14,
#                                          then clang++)
# Warnings are shown and do not fail the check: the tree is promised to build
# with clang, and the warning-free build is the GCC one. Nothing is written
# into the build tree.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build="$root/build"
jobs=$(nproc)
bin=
while (($#)); do
    case "$1" in
        --build)
            build=$(cd "${2:?--build needs a folder}" && pwd)
            shift
            ;;
        --jobs)
            jobs=${2:?--jobs needs a number}
            shift
            ;;
        --clang)
            bin=${2:-}
            shift
            ;;
        *)
            echo "usage: scripts/clang-check.sh [--build DIR] [--jobs N] [--clang PATH]" >&2
            exit 2
            ;;
    esac
    shift
done

if [[ -z "$bin" ]]; then
    bin=$(command -v clang++-14 || command -v clang++ || true)
fi
if [[ -z "$bin" || ! -x "$bin" ]]; then
    echo "clang-check: clang++ not found${bin:+ ($bin)}; scripts/install-deps.sh installs the clang package" >&2
    exit 1
fi
db="$build/compile_commands.json"
if [[ ! -f "$db" ]]; then
    echo "clang-check: $db is missing (configure the tree first)" >&2
    exit 1
fi

# One shell command per unit, NUL-separated: into the unit's folder, then the
# unit's own arguments with clang in the compiler's place and without the
# object file (-c and -o go; -fsyntax-only writes nothing).
commands=$(mktemp)
trap 'rm -f "$commands"' EXIT
python3 - "$db" "$bin" >"$commands" <<'EOF'
import json
import shlex
import sys

db, clang = sys.argv[1], sys.argv[2]
for entry in json.load(open(db)):
    args = entry.get("arguments") or shlex.split(entry["command"])
    kept = [clang, "-fsyntax-only"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-c", "-MD", "-MMD") and not arg.startswith("-o"):
            kept.append(arg)
    line = "cd " + shlex.quote(entry["directory"]) + " && " + " ".join(shlex.quote(a) for a in kept)
    sys.stdout.write(line + "\0")
EOF

units=$(tr -cd '\0' <"$commands" | wc -c)
# Each unit's diagnostics are printed in one piece, after it ends.
if xargs -0 -n 1 -P "$jobs" sh -c 'out=$(eval "$1" 2>&1); status=$?; [ -z "$out" ] || printf "%s\n" "$out"; exit $((status != 0))' sh <"$commands"; then
    echo "clang-check: $units units compile with $("$bin" --version | head -n1)"
else
    echo "clang-check: a unit does not compile with clang (errors above)" >&2
    exit 1
fi
