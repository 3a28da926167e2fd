"""Fails when a CTest entry that runs a pattern of several tests (a name with
"*") carries a skip expression: CTest reports an entry whose output matches
it as skipped whatever its exit code, so one skipped test of the pattern
would hide the failure of another.

Usage: test_entries_check.py CTEST BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def list_entries(ctest, build):
    """The entries as `ctest --show-only=json-v1` lists them. CTest writes its
    Testing/Temporary/LastTest.log even for a listing, which would replace the
    log of the run this check is part of: it lists a copy of the build's test
    files (their includes name the build by absolute paths) in a scratch folder."""
    with tempfile.TemporaryDirectory(prefix="zr_test_entries_") as scratch:
        for folder, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                target = os.path.join(scratch, os.path.relpath(folder, build))
                os.makedirs(target, exist_ok=True)
                shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), target)
        return subprocess.run([ctest, "--show-only=json-v1"], cwd=scratch, check=True,
                              capture_output=True, text=True).stdout


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = list_entries(ctest, build)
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
