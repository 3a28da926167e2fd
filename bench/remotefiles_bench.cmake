# The remote file benchmark deploys and checksums files through the built
# host library in a user process of the built service that loaded VireoMisc.
target_sources(remotefiles_bench PRIVATE ${CMAKE_SOURCE_DIR}/standins/vireo/vireo_testhelper.cpp $<TARGET_OBJECTS:vireo_common>)
target_link_libraries(remotefiles_bench PRIVATE axisplus_obj axislink zr_testsupport GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(remotefiles_bench vireo_service vireo_host vireo_echo VireoMisc_x64)
zr_path_definitions(remotefiles_bench
  VIREO_SERVICE_PATH "$<TARGET_FILE:vireo_service>"
  VIREO_HOST_PATH "$<TARGET_FILE:vireo_host>"
  VIREO_ECHO_PATH "$<TARGET_FILE:vireo_echo>"
  VIREOMISC_PATH "$<TARGET_FILE:VireoMisc_x64>")
