# The Vireo benchmark starts the built service in a temporary folder (through
# the test fixtures) and binds the host library by name.
target_sources(vireo_bench PRIVATE ${CMAKE_SOURCE_DIR}/standins/vireo/vireo_testhelper.cpp $<TARGET_OBJECTS:vireo_common>)
target_link_libraries(vireo_bench PRIVATE zr_testsupport GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(vireo_bench vireo_service vireo_host vireo_echo)
zr_path_definitions(vireo_bench
  VIREO_SERVICE_PATH "$<TARGET_FILE:vireo_service>"
  VIREO_HOST_PATH "$<TARGET_FILE:vireo_host>"
  VIREO_ECHO_PATH "$<TARGET_FILE:vireo_echo>")
