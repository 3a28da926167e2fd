# The S-curve planning benchmark measures the planning library.
target_link_libraries(planning_scurve_bench PRIVATE zr_planning)
