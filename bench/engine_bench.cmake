# The engine benchmark drives the controller through its test harness.
target_link_libraries(engine_bench PRIVATE zr_engine_testing boost_context)
