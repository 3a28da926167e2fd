# The planning store benchmark measures the state store and containers.
target_link_libraries(planning_store_bench PRIVATE zr_mathpack zr_planning)
