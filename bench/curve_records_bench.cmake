# The whole-curve table beside writing and parsing the same rows with libcsv.
find_library(CSV_LIBRARY csv)
target_link_libraries(curve_records_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
if(CSV_LIBRARY)
  target_link_libraries(curve_records_bench PRIVATE ${CSV_LIBRARY})
  target_compile_definitions(curve_records_bench PRIVATE ZR_HAVE_LIBCSV=1)
endif()
