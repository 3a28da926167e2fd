# AxisPlus end to end on a fresh PulseHost copy: the library's objects, the
# AxisPlus test support (the PulseHost process) and the program itself.
target_link_libraries(axisplus_e2e_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
add_dependencies(axisplus_e2e_bench pulsehost)
zr_path_definitions(axisplus_e2e_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
