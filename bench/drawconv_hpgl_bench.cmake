# The HPGL benchmark runs the decoder and the parser's command processes.
target_link_libraries(drawconv_hpgl_bench PRIVATE drawconv_obj)
