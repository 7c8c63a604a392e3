#!/bin/sh
# fuzz-run.sh BINARY CORPUS FINDINGS SECONDS
# Fuzzes one libFuzzer entry point for SECONDS seconds on a scratch copy of
# its seed corpus, so the inputs it adds never land in the committed folder
# (the copy is removed at the end). A finding (crash-, leak-, timeout- or
# oom- file) is written to FINDINGS, which is kept, and fails the run.
set -eu
if [ $# -ne 4 ]; then
    echo "usage: $0 BINARY CORPUS FINDINGS SECONDS" >&2
    exit 2
fi
binary=$1
corpus=$2
findings=$3
seconds=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nkfuzz-corpus-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -R "$corpus/." "$scratch/"
mkdir -p "$findings"
# One input may take at most 10 s (a hang is a finding too).
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" ||
    status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz-run: $(basename "$binary") found a fault; its input is in $findings" >&2
fi
exit "$status"
