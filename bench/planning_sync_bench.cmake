# The synchronised-outline benchmark measures the planning library.
target_link_libraries(planning_sync_bench PRIVATE zr_planning)
