# The parallel-loop benchmark compares with OpenMP's parallel for.
find_package(OpenMP)
if(OpenMP_CXX_FOUND)
  target_link_libraries(parfor_bench PRIVATE OpenMP::OpenMP_CXX)
endif()
