# The interpolation benchmark runs lines through the engine's harness and plans point lists.
target_link_libraries(engine_interpolation_bench PRIVATE zr_engine_testing zr_planning boost_context)
