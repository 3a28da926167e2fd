# The set-up window's refresh tick on the shared machine (the AxisPlus test
# fixture's in-process PulseHost).
target_link_libraries(setup_tick_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
