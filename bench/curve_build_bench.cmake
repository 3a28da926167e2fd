# Building a curve and the planner's first steps on the curve editor.
target_link_libraries(curve_build_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
