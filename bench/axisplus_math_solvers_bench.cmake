# The circle search beside the same iteration in Eigen; the random numbers
# beside std::mt19937 behind a mutex; the call-stack trace.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(axisplus_math_solvers_bench PRIVATE zr_axisplus_math Eigen3::Eigen)
