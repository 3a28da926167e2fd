# The sync-object handshake of the exports against the floor of any PC-side
# handshake, on PulseHost started from the build (real clock).
target_link_libraries(axisplus_sync_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                  zr_testsupport)
add_dependencies(axisplus_sync_bench pulsehost)
zr_path_definitions(axisplus_sync_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
