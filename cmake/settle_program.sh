#!/bin/sh
# Run after a test program's link, before its tests are listed for CTest:
# writes the program through to the disk and lists its tests once, up to
# three tries a second apart. On the build machines a program run within
# moments of its link has now and then died of a bus error, and listed its
# tests normally when run again. The listing that follows reports a failure
# that lasts; this step never fails the build itself.
sync "$1" 2>/dev/null
for try in 1 2 3; do
  "$1" --gtest_list_tests > /dev/null 2>&1 && exit 0
  sleep 1
done
exit 0
