#!/usr/bin/env bash
# Runs a GUI test binary and checks that the private HOME its main made is
# gone after the run. Usage: private_home_removed.sh BINARY
set -euo pipefail
report=$(mktemp)
trap 'rm -f "$report"' EXIT
NK_GUI_TEMP_REPORT="$report" "$1" --gtest_filter='GuiMain.*'
home=$(head -n 1 "$report")
if [[ -z "$home" ]]; then
    echo "the GUI test main reported no private HOME"
    exit 1
fi
if [[ -e "$home" ]]; then
    echo "private HOME $home is still there after the run"
    exit 1
fi
echo "private HOME $home removed"
