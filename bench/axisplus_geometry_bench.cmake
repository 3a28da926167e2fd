# The geometry exports and the engine's spline service beside PulseHost
# started from the build (the outline queries need a connection's axis count).
target_link_libraries(axisplus_geometry_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                      zr_testsupport)
add_dependencies(axisplus_geometry_bench pulsehost)
zr_path_definitions(axisplus_geometry_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
