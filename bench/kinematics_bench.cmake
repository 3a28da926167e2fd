# The kinematics benchmark measures the planning library beside Eigen.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(kinematics_bench PRIVATE zr_planning Eigen3::Eigen)
