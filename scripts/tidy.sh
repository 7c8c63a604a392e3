#!/usr/bin/env bash
# Checks the naming scheme of CONTRIBUTING.md and the length of functions with
# clang-tidy 14 and the root .clang-tidy (readability-identifier-naming and
# readability-function-size) over the product folders.
#   scripts/tidy.sh                        check; one line per name off the scheme
#                                          and per function over 60 lines, exit 1
#                                          if there is any
#   ... --build DIR                        the build tree whose compile_commands.json
#                                          is read (default: build)
#   ... --jobs N                           clang-tidy runs at once (default: nproc)
#   ... --clang-tidy PATH                  the binary to use (default: clang-tidy-14,
#                                          then clang-tidy)
# Every translation unit of the product folders is checked, and the headers of
# those folders through the units that include them; a header's name is
# reported once. The names in scripts/kept-names.txt are the system's own and
# keep their spelling: they are not reported.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FOLDERS=(GUI access core discovery drivers operations tools)
KEPT="$root/scripts/kept-names.txt"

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
        --clang-tidy)
            bin=${2:-}
            shift
            ;;
        *)
            echo "usage: scripts/tidy.sh [--build DIR] [--jobs N] [--clang-tidy PATH]" >&2
            exit 2
            ;;
    esac
    shift
done

if [[ -z "$bin" ]]; then
    bin=$(command -v clang-tidy-14 || command -v clang-tidy || true)
fi
if [[ -z "$bin" || ! -x "$bin" ]]; then
    echo "tidy: clang-tidy not found${bin:+ ($bin)}; scripts/install-deps.sh installs the clang-tidy-14 package" >&2
    exit 1
fi
# Other versions know other options and split names into words differently.
version=$("$bin" --version | grep -m1 -o 'version [0-9.]*' || true)
if [[ "$version" != "version 14."* ]]; then
    echo "tidy: $bin is not clang-tidy 14 (${version:-no version}): the names are not checked" >&2
    exit 1
fi
db="$build/compile_commands.json"
if [[ ! -f "$db" ]]; then
    echo "tidy: $db is missing: configure the build tree first (make tidy does)" >&2
    exit 1
fi

# The units of the product folders, the GUI first: they take longest, and
# started first they do not hold up the end of the run.
folders_re=$(IFS='|' && echo "${FOLDERS[*]}")
root_re=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$root")
mapfile -t units < <(grep -oE '"file": *"[^"]+"' "$db" | sed -E 's/^"file": *"//; s/"$//' |
    grep -E "^$root_re/($folders_re)/" | sort -u |
    awk -v order="${FOLDERS[*]}" -v root="$root/" '
        BEGIN { n = split(order, f, " "); for (i = 1; i <= n; i++) rank[f[i]] = i }
        { rel = substr($0, length(root) + 1); split(rel, p, "/"); print rank[p[1]] "\t" $0 }' |
    sort -s -t$'\t' -k1,1n | cut -f2)
if ((${#units[@]} == 0)); then
    echo "tidy: $db lists no file of ${FOLDERS[*]}" >&2
    exit 1
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$jobs" "$bin" -p "$build" --quiet --header-filter="^$root_re/($folders_re)/" \
        >"$out" 2>&1 || status=$?

# One line per name: a header's name comes once from each unit that includes
# it. Compiler errors (a unit clang cannot parse) are reported as they are.
report=$(awk -v root="$root/" -v q="'" '
    FNR == NR {
        sub(/#.*/, ""); gsub(/^[ \t]+|[ \t]+$/, "")
        if ($0 != "" && substr($0, 1, 1) != "\"") kept[$0] = 1
        next
    }
    /^\/[^:]+:[0-9]+:[0-9]+: (warning|error): / {
        line = $0
        if (index(line, root) == 1) line = substr(line, length(root) + 1)
        if (line ~ /\[readability-identifier-naming\]$/) {
            i = index(line, q)
            rest = substr(line, i + 1)
            j = index(rest, q)
            if (i && j && (substr(rest, 1, j - 1) in kept)) next
        }
        print line
    }' "$KEPT" "$out" | sort -u | sort -t: -k1,1 -k2,2n -k3,3n)

if [[ -n "$report" ]]; then
    echo "$report"
fi
errors=$(grep -c ': error: ' <<<"$report" || true)
names=$(grep -c '\[readability-identifier-naming\]$' <<<"$report" || true)
long=$(grep -c '\[readability-function-size\]$' <<<"$report" || true)
if ((errors)); then
    echo "tidy: clang-tidy could not parse every unit: $errors errors above" >&2
    exit 1
fi
if ((status)); then
    echo "tidy: clang-tidy failed (exit $status):" >&2
    tail -n 20 "$out" >&2
    exit 1
fi
if ((names)); then
    plural=s
    ((names == 1)) && plural=
    echo "tidy: $names name$plural off the scheme of CONTRIBUTING.md in ${#units[@]} units;" \
        "a name of the system's own goes in scripts/kept-names.txt" >&2
    exit 1
fi
if ((long)); then
    plural=s
    ((long == 1)) && plural=
    echo "tidy: $long function$plural over 60 lines in ${#units[@]} units; split them into named steps" >&2
    exit 1
fi
echo "tidy: ${#units[@]} units, every name follows CONTRIBUTING.md, no function is over 60 lines"
