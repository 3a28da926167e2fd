# Curve planner 2 command outlines on the math pack. AxisLink's objects
# rather than the shared library, so the program can set the axis
# count a connection would set (outline positions need it).
target_sources(curve2_outline_bench PRIVATE $<TARGET_OBJECTS:axisplus_obj>)
target_link_libraries(curve2_outline_bench PRIVATE axislink_client_obj zr_protocol zr_mathpack zr_planning
                      zr_axisplus_math zr_basekit lapacke)
