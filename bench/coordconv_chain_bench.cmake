# The conversion chain beside rigid motions composed with Eigen and beside the
# convertor called directly.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
target_link_libraries(coordconv_chain_bench PRIVATE axisplus_obj axislink zr_axisplus_math Eigen3::Eigen)
