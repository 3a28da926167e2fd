# One pass of the looping program on the shared machine (the AxisPlus test
# fixture's in-process PulseHost) beside the same number of NOPs.
target_link_libraries(axisplus_loop_pass_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
