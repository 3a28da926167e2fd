# The GridPoly fit beside LAPACKE_dgels on the same design matrix.
target_link_libraries(gridpoly_bench PRIVATE GridPoly lapacke)
