# The cycle benchmark runs the pulsehost program and talks to it through the client core.
target_link_libraries(pulsehost_cycle_bench PRIVATE axislink_client_obj zr_protocol zr_planning zr_testsupport
                                                    GTest::gtest)
add_dependencies(pulsehost_cycle_bench pulsehost)
zr_path_definitions(pulsehost_cycle_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
