# The state getters on the shared machine (the AxisPlus test fixture's
# in-process PulseHost).
target_link_libraries(axisplus_state_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math)
# The export through the shipped library as well (loaded by the program).
add_dependencies(axisplus_state_bench axisplus)
zr_path_definitions(axisplus_state_bench ZR_AXISPLUS_LIBRARY "$<TARGET_FILE:axisplus>")
target_link_libraries(axisplus_state_bench PRIVATE ${CMAKE_DL_LIBS})
