# The flat-interface benchmark: the flat functions and the exported class
# through libAxisLink.so, the builder and the math pack directly through the
# client's objects; the servers run in network namespaces of the benchmark.
target_sources(axislink_flat_bench PRIVATE ${CMAKE_SOURCE_DIR}/basekit/net/net_testhelper.cpp
               ${CMAKE_SOURCE_DIR}/axislink/client/core/fakeserver_testhelper.cpp)
target_link_libraries(axislink_flat_bench PRIVATE axislink axislink_client_obj zr_protocol zr_planning zr_testsupport)
