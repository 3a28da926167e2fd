# The outline planning benchmark compares the window fit with a direct dgesv.
target_link_libraries(planning_outline_bench PRIVATE zr_planning lapacke)
