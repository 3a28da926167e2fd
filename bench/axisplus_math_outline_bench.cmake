# The controller math tools call AxisLink's objects directly: the bench sets
# the axis count a connection would set.
target_link_libraries(axisplus_math_outline_bench PRIVATE zr_axisplus_math axislink_client_obj zr_protocol
                      zr_mathpack zr_planning)
