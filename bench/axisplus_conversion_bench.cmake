# Conversions between axis positions and tool coordinates through the
# exports, beside the curve editor's own batch operations.
target_link_libraries(axisplus_conversion_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
