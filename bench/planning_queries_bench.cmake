# The outline queries benchmark compares the nearest-point search with GSL's
# Brent minimiser.
find_package(GSL REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(planning_queries_bench PRIVATE zr_planning GSL::gsl OpenMP::OpenMP_CXX)
