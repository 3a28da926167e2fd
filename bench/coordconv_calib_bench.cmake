# The calibration's solve beside LAPACKE, the cache and the jog search.
target_link_libraries(coordconv_calib_bench PRIVATE axisplus_obj axislink zr_axisplus_math lapacke)
