# The encoder exports on the shared machine (the AxisPlus test fixture's
# in-process PulseHost).
target_link_libraries(axisplus_encoder_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
