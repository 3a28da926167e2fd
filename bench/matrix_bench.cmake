# The matrix benchmark compares with direct LAPACKE/CBLAS calls and with Eigen.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(matrix_bench PRIVATE lapacke openblas Eigen3::Eigen)
