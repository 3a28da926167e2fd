# plot_views_bench needs nothing beyond zr_basekit (linked by bench/CMakeLists.txt).
