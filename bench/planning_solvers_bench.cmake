# The planning solver benchmark compares with LAPACKE, GSL and Eigen.
find_package(GSL REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(planning_solvers_bench PRIVATE zr_planning lapacke GSL::gsl Eigen3::Eigen)
