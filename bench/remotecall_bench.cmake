# The remote-call benchmark sends requests through the built host library to
# a user process of the built service (started through the test fixtures).
target_sources(remotecall_bench PRIVATE ${CMAKE_SOURCE_DIR}/standins/vireo/vireo_testhelper.cpp $<TARGET_OBJECTS:vireo_common>)
target_link_libraries(remotecall_bench PRIVATE axisplus_obj axislink zr_testsupport GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(remotecall_bench vireo_service vireo_host vireo_echo axisplus_remote_target)
zr_path_definitions(remotecall_bench
  VIREO_SERVICE_PATH "$<TARGET_FILE:vireo_service>"
  VIREO_HOST_PATH "$<TARGET_FILE:vireo_host>"
  VIREO_ECHO_PATH "$<TARGET_FILE:vireo_echo>"
  REMOTE_TARGET_PATH "$<TARGET_FILE:axisplus_remote_target>")
