// DeployAgent: the deployment service (settings in DeployAgent.json beside the program).
#include <string>
#include <vector>

#include "standins/deployagent/deployagent.h"

int main(int argc, char** argv) { return deployagent::RunDeployAgent(std::vector<std::string>(argv, argv + argc)); }
