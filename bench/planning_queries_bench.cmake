# The outline queries benchmark needs the planning library only.
target_link_libraries(planning_queries_bench PRIVATE zr_planning)
