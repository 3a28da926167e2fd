# The ready-made programs on the scripted controller double.
target_link_libraries(axisplus_program_ready_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
