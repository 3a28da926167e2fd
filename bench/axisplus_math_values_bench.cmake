# The AxisPlus value types beside Eigen's fixed-size matrices and LAPACKE.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(axisplus_math_values_bench PRIVATE zr_axisplus_math lapacke Eigen3::Eigen)
