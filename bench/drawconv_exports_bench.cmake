# The exports benchmark runs ZR_DrawConv's combination and an export's frame.
target_link_libraries(drawconv_exports_bench PRIVATE drawconv_obj)
