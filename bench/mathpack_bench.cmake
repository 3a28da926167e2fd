# The math-pack benchmark measures the memory form and the field-path keys.
target_link_libraries(mathpack_bench PRIVATE zr_mathpack zr_planning)
