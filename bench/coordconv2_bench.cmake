# The convertor-form chain beside the first chain on the same mechanism and
# beside plain container imports of the station files.
target_link_libraries(coordconv2_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
