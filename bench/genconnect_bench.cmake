# The generation benchmark connects worker processes of the built service
# through the built host library; the host programs lie beside the program.
target_sources(genconnect_bench PRIVATE ${CMAKE_SOURCE_DIR}/standins/vireo/vireo_testhelper.cpp $<TARGET_OBJECTS:vireo_common>)
target_link_libraries(genconnect_bench PRIVATE axisplus_obj axislink zr_testsupport GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(genconnect_bench vireo_service vireo_host vireo_echo VireoMisc_x64 axisplus_remote_target)
zr_path_definitions(genconnect_bench
  VIREO_SERVICE_PATH "$<TARGET_FILE:vireo_service>"
  VIREO_HOST_PATH "$<TARGET_FILE:vireo_host>"
  VIREO_ECHO_PATH "$<TARGET_FILE:vireo_echo>"
  VIREOMISC_PATH "$<TARGET_FILE:VireoMisc_x64>"
  REMOTE_TARGET_PATH "$<TARGET_FILE:axisplus_remote_target>")
add_custom_command(TARGET genconnect_bench POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vireo_service>
                           $<TARGET_FILE_DIR:genconnect_bench>/Vireo_x64
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vireo_host>
                           $<TARGET_FILE_DIR:genconnect_bench>/libVireo_x64.so
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VireoMisc_x64>
                           $<TARGET_FILE_DIR:genconnect_bench>/libVireoMisc_x64.so)
