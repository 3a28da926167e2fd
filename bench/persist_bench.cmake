# The CSV benchmark compares with libcsv.
find_library(CSV_LIBRARY csv)
if(CSV_LIBRARY)
  target_link_libraries(persist_bench PRIVATE ${CSV_LIBRARY})
  target_compile_definitions(persist_bench PRIVATE ZR_HAVE_LIBCSV=1)
endif()
