# The check that a test run leaves the source checkout as it found it.
#   cmake -DMODE=record -DSOURCE=<checkout> -DSTATE=<file> -P checkout_status.cmake
#     keeps `git status --porcelain` of the checkout in STATE (before the tests);
#   cmake -DMODE=compare -DSOURCE=<checkout> -DSTATE=<file> -P checkout_status.cmake
#     fails, naming each path, when the status differs from STATE (after them).
# Without git, outside a checkout, or without a recorded state it prints
# "checkout check skipped: <why>" and succeeds (the tests' skip text).
cmake_policy(VERSION 3.25)
find_program(ZR_GIT git)
if(NOT ZR_GIT)
  message("checkout check skipped: no git program")
  return()
endif()
execute_process(COMMAND ${ZR_GIT} -C ${SOURCE} rev-parse --is-inside-work-tree
                RESULT_VARIABLE inside OUTPUT_QUIET ERROR_QUIET)
if(NOT inside EQUAL 0)
  message("checkout check skipped: ${SOURCE} is not a git checkout")
  return()
endif()
# No optional locks: the status must not take the index lock from a git
# command the developer runs meanwhile.
execute_process(COMMAND ${ZR_GIT} --no-optional-locks -C ${SOURCE} status --porcelain --untracked-files=all
                RESULT_VARIABLE failed OUTPUT_VARIABLE status ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
  message("checkout check skipped: git status failed: ${why}")
  return()
endif()

if(MODE STREQUAL "record")
  file(WRITE ${STATE} "${status}")
  return()
endif()
if(NOT EXISTS ${STATE})
  message("checkout check skipped: no status was recorded before the tests")
  return()
endif()
file(READ ${STATE} before)
if(before STREQUAL status)
  message("the checkout is as the tests found it")
  return()
endif()
string(REPLACE "\n" ";" before_lines "${before}")
string(REPLACE "\n" ";" after_lines "${status}")
set(changed)
foreach(line IN LISTS after_lines)
  if(line AND NOT line IN_LIST before_lines)
    string(APPEND changed "  now:  ${line}\n")
  endif()
endforeach()
foreach(line IN LISTS before_lines)
  if(line AND NOT line IN_LIST after_lines)
    string(APPEND changed "  was:  ${line}\n")
  endif()
endforeach()
message(FATAL_ERROR "the tests changed the checkout ${SOURCE} (git status --porcelain):\n${changed}"
                    "Tests write only into temporary folders.")
