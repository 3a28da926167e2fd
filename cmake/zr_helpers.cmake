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
# watchdog a machine full of other tests can trip, or counts the lines of the
# trace log that every process of its program writes. REALTIME marks a program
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

# zr_path_definitions(<target> <NAME> <path> [<NAME> <path>...]): gives the
# target's sources NAME, a `const char*` naming a path of this checkout
# (a program of the build, a folder of test data; generator expressions
# allowed). A path written into a compiler definition would change the
# command of every source of the target from one checkout to the next, and
# every one would miss the compiler cache in a fresh clone. Here the
# definition only names the pointer; one generated source of the target holds
# the paths, and only it is compiled again. NAME is not a string literal: it
# does not join an adjacent one.
function(zr_path_definitions target)
  list(LENGTH ARGN n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "zr_path_definitions(${target}): give names and paths in pairs")
  endif()
  get_target_property(count ${target} ZR_PATH_FILES)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY ZR_PATH_FILES ${count})
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/zr_paths)
  set(header "${id}_${count}.h")
  set(declarations "// Generated by zr_path_definitions (cmake/zr_helpers.cmake).\n#pragma once\n")
  set(definitions "// Generated by zr_path_definitions (cmake/zr_helpers.cmake).\n#include \"${header}\"\n")
  set(names)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest name path)
    set(symbol zr_path_${id}_${name})
    string(APPEND declarations "extern const char* const ${symbol};\n")
    string(APPEND definitions "extern const char* const ${symbol} = \"${path}\";\n")
    list(APPEND names ${name}=${symbol})
  endwhile()
  file(GENERATE OUTPUT ${dir}/${header} CONTENT "${declarations}")
  file(GENERATE OUTPUT ${dir}/${id}_${count}.cpp CONTENT "${definitions}")
  target_sources(${target} PRIVATE ${dir}/${id}_${count}.cpp)
  target_include_directories(${target} PRIVATE ${dir})
  target_compile_definitions(${target} PRIVATE ${names})
  target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
endfunction()
