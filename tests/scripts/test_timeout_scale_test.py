#!/usr/bin/env python3
"""The time-out scale ctest applies (cmake/NkTesting.cmake, cmake/NkTestScale.cmake),
read back as ctest itself lists the entries (`ctest --show-only=json-v1`):

- a small project registers entries with the project's own helpers, and each
  run's time-outs must be the registered ones times the tree's factor times
  the run's: NK_TEST_TIMEOUT_SCALE when it is a whole number from 1 (at most
  10), else the load average per core rounded up, read from a file the check
  writes;
- the real build tree, listed with NK_TEST_TIMEOUT_SCALE=3: every entry's
  time-out is its registered one times its tree's factor times 3, and every
  entry is registered (none keeps an unscaled time-out).

Arguments: cmake, ctest, the project's cmake folder, the build tree."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

CMAKE, CTEST, CMAKE_DIR, BUILD_DIR = (sys.argv[1:5] + [""] * 4)[:4]
del sys.argv[1:5]

SMALL_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(nk_scale_check NONE)
enable_testing()
include("{cmake_dir}/NkTesting.cmake")
add_test(NAME plain COMMAND true)
nk_test_timeout(plain)
nk_add_test_entries(sharded LABELS unit COMMAND true SHARDS 2 TIMEOUT 30)
nk_scale_test_timeouts()
"""
# The small project's entries and their time-outs at a scale of 1.
SMALL_ENTRIES = {"plain": 120, "sharded.1of2": 30, "sharded.2of2": 30}


def listed(build, scale_env):
    """Each entry of the tree by name: (time-out, NK_TEST_TIMEOUT_SCALE it is given)."""
    env = dict(os.environ)
    env.pop("NK_TEST_TIMEOUT_SCALE", None)
    if scale_env is not None:
        env["NK_TEST_TIMEOUT_SCALE"] = scale_env
    out = subprocess.run([CTEST, "--show-only=json-v1"], cwd=build, env=env, check=True, capture_output=True,
                         text=True).stdout
    entries = {}
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        given = [m for m in props.get("ENVIRONMENT_MODIFICATION", []) if m.startswith("NK_TEST_TIMEOUT_SCALE=")]
        entries[test["name"]] = (props.get("TIMEOUT"), given)
    return entries


def logical_cores():
    """The cores ctest counts (cmake_host_system_information)."""
    with tempfile.NamedTemporaryFile("w", suffix=".cmake", delete=False) as script:
        script.write("cmake_host_system_information(RESULT n QUERY NUMBER_OF_LOGICAL_CORES)\nmessage(\"${n}\")\n")
    try:
        return int(subprocess.run([CMAKE, "-P", script.name], check=True, capture_output=True,
                                  text=True).stderr.strip())
    finally:
        os.unlink(script.name)


class TimeoutScale(unittest.TestCase):
    def test_small_project_runs_scale_every_registered_timeout(self):
        cores = logical_cores()
        # Two busy processes per core and a half: rounded up, 3.
        busy = f"{2 * cores}.50 1.00 1.00 1/100 1\n"
        idle = "0.00 0.00 0.00 1/100 1\n"
        # (title, tree factor, NK_TEST_TIMEOUT_SCALE or None, load, expected factor)
        cases = [
            ("the run's scale from the environment", 1, "3", idle, 3),
            ("the run's scale from the load", 1, None, busy, 3),
            ("no whole number in the environment: the load", 1, "x3", busy, 3),
            ("an idle machine", 1, None, idle, 1),
            ("at most 10", 1, "50", idle, 10),
            ("a sanitizer tree on a busy machine", 2, None, busy, 6),
            ("a sanitizer tree, scale from the environment", 2, "3", idle, 6),
        ]
        with tempfile.TemporaryDirectory() as root:
            source = os.path.join(root, "source")
            os.makedirs(source)
            with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write(SMALL_PROJECT.format(cmake_dir=CMAKE_DIR))
            load = os.path.join(root, "loadavg")
            builds = {}
            for tree in sorted({c[1] for c in cases}):
                build = os.path.join(root, f"build{tree}")
                subprocess.run([CMAKE, "-S", source, "-B", build, f"-DNK_TEST_TREE_SCALE={tree}",
                                f"-DNK_TEST_LOADAVG_FILE={load}"], check=True, capture_output=True)
                builds[tree] = build
            for title, tree, scale_env, load_text, factor in cases:
                with self.subTest(title):
                    with open(load, "w", encoding="utf-8") as f:
                        f.write(load_text)
                    expected = {name: (seconds * factor, [f"NK_TEST_TIMEOUT_SCALE=set:{factor}"])
                                for name, seconds in SMALL_ENTRIES.items()}
                    self.assertEqual(listed(builds[tree], scale_env), expected)

    def test_build_tree_entries_are_their_registered_timeouts_times_the_scale(self):
        with open(os.path.join(BUILD_DIR, "test-scale", "timeouts.cmake"), encoding="utf-8") as f:
            text = f.read()
        tree = int(re.search(r"set\(nk_tree_scale (\d+)\)", text).group(1))
        pairs = re.search(r'set\(nk_test_timeouts "([^"]*)"\)', text).group(1).split(";")
        registered = {pairs[i]: int(pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)}
        entries = listed(BUILD_DIR, "3")
        self.assertGreater(len(entries), 0)
        wrong = []
        for name, (timeout, given) in sorted(entries.items()):
            if name not in registered:
                wrong.append(f"{name}: not registered, time-out {timeout}")
            elif timeout != registered[name] * tree * 3 or given != [f"NK_TEST_TIMEOUT_SCALE=set:{tree * 3}"]:
                wrong.append(f"{name}: time-out {timeout}, scale {given}; {registered[name]} s x{tree} x3 due")
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
