# The extension engine's looping program on PulseHost started from the build.
target_link_libraries(axisplus_engine_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math zr_testsupport)
add_dependencies(axisplus_engine_bench pulsehost)
zr_path_definitions(axisplus_engine_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
