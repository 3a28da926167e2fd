# Precise outputs of the extension engine on the scripted controller double.
target_link_libraries(axisplus_engine_precise_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math
                                                            zr_testsupport)
