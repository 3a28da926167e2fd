# The end-to-end benchmark runs the pulsehost program on the simulated machine
# and, in the same run, the client-core benchmarks against their discarding
# server (axislink_bench.cpp compiled in) as the reference.
target_sources(e2e_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/axislink_bench.cpp
                                 ${CMAKE_SOURCE_DIR}/basekit/net/net_testhelper.cpp)
target_link_libraries(e2e_bench PRIVATE axislink_client_obj zr_protocol zr_planning zr_testsupport GTest::gtest)
add_dependencies(e2e_bench pulsehost)
zr_path_definitions(e2e_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
