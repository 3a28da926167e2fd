# The outline operations of the math pack beside their routines called
# directly, and the batch positions beside GSL's polynomial evaluation.
find_package(GSL REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(mathpack_ops_bench PRIVATE zr_mathpack zr_planning GSL::gsl OpenMP::OpenMP_CXX)
