# The point-processing benchmark compares with GSL.
find_package(GSL REQUIRED)
target_link_libraries(planning_points_bench PRIVATE zr_planning lapacke GSL::gsl)
