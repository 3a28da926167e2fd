# The user axis layer's batch mapping beside one Eigen product, and its jog
# planning beside the same two sides run one after the other.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(coordconv_user_bench PRIVATE axisplus_obj axislink zr_axisplus_math Eigen3::Eigen)
