#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Only packages that are missing are installed; a second run installs nothing.
#   scripts/install-deps.sh          install what is missing
#   scripts/install-deps.sh --check  list what is missing, exit 1 if anything is
set -euo pipefail

# clang builds the fuzz entry points (make fuzz); its sanitizer and libFuzzer
# runtime is only a recommendation of the compiler package, so it is named.
# clang-format (14) lays out the sources: make format, the format_check test.
# clang-tidy (14) checks the names: make tidy.
# lld links every program and test binary in a third of the time ld takes.
# ccache compiles the test code once for the plain and the sanitizer tree.
# libxml2 is the XML benchmark's baseline and the strict XML reader of the
# tests and fuzz entry points; the program itself never links it.
# libacl1-dev: a file the program replaces keeps the old file's access ACL.
PACKAGES=(
    g++
    clang
    libclang-rt-14-dev
    clang-format
    clang-tidy-14
    cmake
    ninja-build
    lld
    ccache
    make
    pkg-config
    libwxgtk3.2-dev
    libboost1.74-dev
    libboost-thread1.74-dev
    libboost-chrono1.74-dev
    libboost-system1.74-dev
    libboost-filesystem1.74-dev
    libboost-date-time1.74-dev
    libcurl4-openssl-dev
    libacl1-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    xvfb
    xauth
    iproute2
    libxml2-dev
    curl
    nlohmann-json3-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
    if [[ "$status" != ii* ]]; then
        missing+=("$pkg")
    fi
done

if [[ "${1:-}" == "--check" ]]; then
    if ((${#missing[@]})); then
        printf 'missing: %s\n' "${missing[@]}"
        exit 1
    fi
    echo "all packages installed"
    exit 0
fi

if ((${#missing[@]} == 0)); then
    echo "install-deps: all packages already installed, nothing to do"
    exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
    SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
