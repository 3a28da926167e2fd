# The extension engine on the scripted controller double and on PulseHost
# started from the build.
target_link_libraries(axisplus_engine_core_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                         zr_testsupport)
add_dependencies(axisplus_engine_core_bench pulsehost)
zr_path_definitions(axisplus_engine_core_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
