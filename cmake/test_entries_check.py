"""Fails when a CTest entry that runs a pattern of several tests (a name with
"*") carries a skip expression: CTest reports an entry whose output matches
it as skipped whatever its exit code, so one skipped test of the pattern
would hide the failure of another.

Usage: test_entries_check.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    bad, patterns = [], 0
    for test in json.loads(listing)["tests"]:
        if "*" not in test["name"]:
            continue
        patterns += 1
        names = {p["name"] for p in test.get("properties", [])}
        if "SKIP_REGULAR_EXPRESSION" in names:
            bad.append(test["name"])
    for name in bad:
        print(f"{name}: a skip expression would hide a failure of the pattern's tests")
    print(f"{patterns} pattern entries, {len(bad)} with a skip expression")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
