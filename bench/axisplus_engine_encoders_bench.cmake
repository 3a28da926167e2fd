# The engine's encoder services on the scripted controller double.
target_link_libraries(axisplus_engine_encoders_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                             zr_testsupport)
