# The AxisPlus export frame, through the objects of the library.
target_link_libraries(axisplus_frame_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
