# Building curves through the exports, through the objects of the library.
target_link_libraries(axisplus_curve_build_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
