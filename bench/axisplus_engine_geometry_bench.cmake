# The engine's geometry services on pooled calculation controllers, beside
# the same outline-service calls made directly; the engine object lives on
# the scripted controller double.
target_link_libraries(axisplus_engine_geometry_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                             zr_testsupport)
