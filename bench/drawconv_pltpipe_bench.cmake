# The PLT road benchmark runs the whole folder road of ZR_DrawConv.
target_link_libraries(drawconv_pltpipe_bench PRIVATE drawconv_obj)
