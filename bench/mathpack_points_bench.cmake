# The point-set and outline-information operations of the math pack beside
# their planning routines called directly on the same slot contents.
target_link_libraries(mathpack_points_bench PRIVATE zr_mathpack zr_planning)
