# NetScan's scan pass against the pulsehost program (a fresh copy per run).
target_link_libraries(netscan_bench PRIVATE netscan_obj axislink zr_testsupport GTest::gtest)
add_dependencies(netscan_bench pulsehost)
zr_path_definitions(netscan_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
