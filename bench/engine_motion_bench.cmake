# The motion benchmark drives 32 moving axes through the engine's harness.
target_link_libraries(engine_motion_bench PRIVATE zr_engine_testing boost_context)
