# The display backend benchmark compares with raw GTK calls; without GTK it is not built.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3_BENCH IMPORTED_TARGET gtk+-3.0)
if(GTK3_BENCH_FOUND AND TARGET zr_ui_gtk)
  target_link_libraries(ui_gtk_bench PRIVATE PkgConfig::GTK3_BENCH)
  add_dependencies(ui_gtk_bench zr_ui_gtk)
else()
  set_target_properties(ui_gtk_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
