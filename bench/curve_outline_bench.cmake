# The curve editor's outline stage beside the outline services called directly.
target_link_libraries(curve_outline_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
