# The curve file beside RapidJSON (reading and writing) and the radius
# compensation beside GEOS's offset curve, on the shared machine (the
# outline queries need the axis count a connection sets).
find_library(ZR_BENCH_GEOS_C geos_c REQUIRED)
target_link_libraries(curve_file_bench PRIVATE axisplus_obj axisplus_testing axislink zr_axisplus_math ${ZR_BENCH_GEOS_C})
