# The deployment client against a DeployAgent process on loopback.
target_link_libraries(deploy_bench PRIVATE axisplus_obj axislink zr_axisplus_math)
add_dependencies(deploy_bench deployagent)
zr_path_definitions(deploy_bench DEPLOYAGENT_PATH "$<TARGET_FILE:deployagent>")
