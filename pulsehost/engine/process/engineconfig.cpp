/*
 * Builds the shared settings on first call and returns them by reference.
 */
#include "pulsehost/engine/process/engineconfig.h"

CEngineConfig& GetEngineConfig() {
    static CEngineConfig config;
    return config;
}
