# zr_collect_sources(<out-var> <dir>...): the .cpp files of the folders, tests excluded.
function(zr_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "_test\\.cpp$|/testdata/|_testmain\\.cpp$|_testhelper\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# zr_discover_tests(<target> <arguments of gtest_discover_tests...>): registers
# a test program's tests as gtest_discover_tests does, which lists them right
# after the link; the program is first settled (cmake/settle_program.sh).
function(zr_discover_tests target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/settle_program.sh $<TARGET_FILE:${target}> VERBATIM)
  gtest_discover_tests(${target} ${ARGN})
endfunction()

# zr_add_test_dir(<name> DIR <dir> LIBS <libs...> [SERIAL <tests...>] [REALTIME] [TIMEOUT <s>]):
# one test program from the *_test.cpp files (and *_testhelper.cpp files)
# under one folder, registered with CTest. The tests named in SERIAL
# (Suite.Name) run alone: each drives a real-time controller whose thread
# watchdog a machine full of other tests can trip. REALTIME marks a program
# whose tests run the controller's cycle on the real clock: in the sanitizer
# builds, where its looping program takes a good part of the 2 ms period,
# each of its tests counts as two processors, so that fewer of them share
# the machine and the controller keeps its period. TIMEOUT gives each test
# of a program whose tests start whole clusters of processes more than the
# 120 s of the normal build (the sanitizer builds three times as much).
function(zr_add_test_dir name)
  cmake_parse_arguments(ARG "REALTIME" "DIR;EXCLUDE;TIMEOUT" "LIBS;SERIAL" ${ARGN})
  if(NOT ZR_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*_test.cpp ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*_testhelper.cpp)
  if(ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zr_testsupport GTest::gtest GTest::gtest_main GTest::gmock zr_options)
  # The sanitizer builds run several times slower; a loaded CI machine slower still.
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  if(ZR_SANITIZE OR ZR_TSAN)
    math(EXPR timeout "${timeout} * 3")
  endif()
  set(filter)
  if(ARG_SERIAL)
    list(JOIN ARG_SERIAL ":" serial)
    set(filter TEST_FILTER "-${serial}")
  endif()
  set(processors 1)
  if(ARG_REALTIME AND (ZR_SANITIZE OR ZR_TSAN))
    set(processors 2)
  endif()
  zr_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${ZR_CHECKOUT_FIXTURE} TIMEOUT ${timeout} PROCESSORS ${processors}
                    ENVIRONMENT ZR_UI=headless ENVIRONMENT_MODIFICATION OMP_WAIT_POLICY=set:passive)
  foreach(test IN LISTS ARG_SERIAL)
    add_test(NAME ${test} COMMAND ${name} --gtest_filter=${test} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES ${ZR_CHECKOUT_FIXTURE} RUN_SERIAL TRUE TIMEOUT ${timeout}
                         ENVIRONMENT ZR_UI=headless ENVIRONMENT_MODIFICATION OMP_WAIT_POLICY=set:passive)
    # A test that skipped shows as skipped. Not so for a pattern of several
    # tests: CTest reports a test whose output matches the skip expression as
    # skipped whatever its exit code, so one skipped test would hide another's
    # failure.
    if(NOT test MATCHES "\\*")
      set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
  endforeach()
endfunction()
