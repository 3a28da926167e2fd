# The peers benchmark compares the lower layers with Boost.Context fibers and zlib.
target_link_libraries(peers_bench PRIVATE boost_context z)
# The parallel-loop row compares with OpenMP's parallel for.
find_package(OpenMP)
if(OpenMP_CXX_FOUND)
  target_link_libraries(peers_bench PRIVATE OpenMP::OpenMP_CXX)
endif()
# The hash-store rows show absl::flat_hash_map beside std::unordered_map.
find_package(absl REQUIRED)
target_link_libraries(peers_bench PRIVATE absl::flat_hash_map absl::hash)
