# The AxisLink benchmark drives the client against a counting server on loopback.
target_sources(axislink_bench PRIVATE ${CMAKE_SOURCE_DIR}/basekit/net/net_testhelper.cpp)
target_link_libraries(axislink_bench PRIVATE axislink_client_obj zr_protocol zr_planning zr_testsupport)
