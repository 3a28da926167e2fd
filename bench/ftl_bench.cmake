# The translation layer runs on the NOR test flash.
target_link_libraries(ftl_bench PRIVATE zr_flashsim)
