# The peers benchmark compares the lower layers with Boost.Context fibers and zlib.
target_link_libraries(peers_bench PRIVATE boost_context z)
