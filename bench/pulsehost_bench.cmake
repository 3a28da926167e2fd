# The PulseHost round-trip benchmark runs the pulsehost program.
add_dependencies(pulsehost_bench pulsehost)
zr_path_definitions(pulsehost_bench PULSEHOST_BIN "$<TARGET_FILE:pulsehost>")
target_link_libraries(pulsehost_bench PRIVATE pulsehost_app)
