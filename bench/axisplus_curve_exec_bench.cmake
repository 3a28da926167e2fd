# Curve execution and plan queries on the shared machine (the AxisPlus test
# fixture's in-process PulseHost on the real clock).
target_link_libraries(axisplus_curve_exec_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
