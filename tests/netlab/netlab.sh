#!/usr/bin/env bash
# A lab by hand, for looking around: the same layout the C++ rig builds, under
# the prefix "nkman-" (never touched by the rig's stale-lab cleanup).
#   netlab.sh up [ADAPTERS] [DEVICES_PER_LAN]   build it (default 2 adapters, 2 devices each)
#   netlab.sh down                              remove it (and kill what runs in it)
#   netlab.sh clean                             remove labs of test processes that died
# Adapter N of the app namespace "nkman-app" is ethN, 10.77.(N+1).1/24; device
# D of LAN N is "nkman-dN-D" with 10.77.(N+1).(11+D)/24. Start a simulator in
# one with: ip netns exec nkman-d0-0 build/tests/sim/nksim --config FILE
# Every link is made inside a lab namespace; the machine's own namespace gets
# no link, address or route.
set -euo pipefail

PREFIX=nkman-

up() {
    local adapters=${1:-2} per_lan=${2:-2} batch
    batch=$(mktemp)
    trap 'rm -f "$batch"' RETURN
    {
        echo "netns add ${PREFIX}app"
        for ((l = 0; l < adapters; l++)); do
            echo "netns add ${PREFIX}l$l"
            for ((d = 0; d < per_lan; d++)); do echo "netns add ${PREFIX}d$l-$d"; done
        done
    } >"$batch"
    ip -batch "$batch"
    for ((l = 0; l < adapters; l++)); do
        {
            echo "link set lo up"
            echo "link add br0 type bridge mcast_snooping 0"
            echo "link set br0 up"
            echo "link add eth$l netns ${PREFIX}app type veth peer name app"
            echo "link set app master br0 up"
            for ((d = 0; d < per_lan; d++)); do
                printf 'link add eth0 netns %sd%d-%d address 02:4e:4b:00:%02x:%02x type veth peer name d%d\n' \
                    "$PREFIX" "$l" "$d" "$l" "$d" "$d"
                echo "link set d$d master br0 up"
            done
        } >"$batch"
        ip -n "${PREFIX}l$l" -batch "$batch"
        for ((d = 0; d < per_lan; d++)); do
            printf 'link set lo up\naddr add 10.77.%d.%d/24 dev eth0\nlink set eth0 up\nroute add default dev eth0\n' \
                $((l + 1)) $((11 + d)) >"$batch"
            ip -n "${PREFIX}d$l-$d" -batch "$batch"
        done
    done
    {
        echo "link set lo up"
        for ((l = 0; l < adapters; l++)); do
            echo "addr add 10.77.$((l + 1)).1/24 dev eth$l"
            echo "link set eth$l up"
        done
    } >"$batch"
    ip -n "${PREFIX}app" -batch "$batch"
    echo "lab up: ip netns exec ${PREFIX}app bash"
}

remove() {  # remove NAME: kill what runs in it, then delete it
    local pid
    for pid in $(ip netns pids "$1" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$1" 2>/dev/null || true
}

down() {
    local ns
    for ns in $(ip netns list | awk '{print $1}' | grep "^${PREFIX}" || true); do remove "$ns"; done
}

clean() {
    local ns pid
    for ns in $(ip netns list | awk '{print $1}' | grep -E '^nk[0-9]+-' || true); do
        pid=${ns#nk}
        pid=${pid%%-*}
        if ! kill -0 "$pid" 2>/dev/null; then remove "$ns"; fi
    done
}

case "${1:-}" in
    up) shift; up "$@" ;;
    down) down ;;
    clean) clean ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
esac
