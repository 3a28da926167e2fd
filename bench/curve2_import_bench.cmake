# The curve planner 2 import on the curve editor's records.
target_link_libraries(curve2_import_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
