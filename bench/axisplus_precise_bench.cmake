# A precise output's timed change through the export against the same
# instructions through AxisLink, on PulseHost started from the build (real clock).
target_link_libraries(axisplus_precise_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                     zr_testsupport)
add_dependencies(axisplus_precise_bench pulsehost)
zr_path_definitions(axisplus_precise_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
