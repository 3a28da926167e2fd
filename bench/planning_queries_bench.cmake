# The outline queries benchmark compares the nearest-point search with GSL's
# Brent minimiser and the 2-D expansion with Clipper's offset.
find_package(GSL REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_library(ZR_POLYCLIPPING_LIB polyclipping REQUIRED)
target_link_libraries(planning_queries_bench PRIVATE zr_planning GSL::gsl OpenMP::OpenMP_CXX ${ZR_POLYCLIPPING_LIB})
