# The PulseHost round-trip benchmark runs the pulsehost program.
add_dependencies(pulsehost_bench pulsehost)
target_compile_definitions(pulsehost_bench PRIVATE PULSEHOST_BIN="$<TARGET_FILE:pulsehost>")
target_link_libraries(pulsehost_bench PRIVATE pulsehost_app)
