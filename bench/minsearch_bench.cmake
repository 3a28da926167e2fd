# The minimum-search benchmark compares with Ceres, NLopt, GSL and Eigen.
find_package(Ceres REQUIRED)
find_package(NLopt REQUIRED)
find_package(GSL REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(minsearch_bench PRIVATE zr_planning Ceres::ceres NLopt::nlopt GSL::gsl Eigen3::Eigen
                      OpenMP::OpenMP_CXX)
