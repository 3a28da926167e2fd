#include "samples/axislink_sample/sampleprogram.h"

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "samples/axislink_sample/samplesteps.h"

namespace axislink_sample {

int RunSample(DEZUvavevUzavurodu& object, const char* host, int portShown, std::ostream& out,
              const std::function<void(SampleStep)>& onStep) {
    return RunSteps(object, host, portShown, out, onStep);
}

}  // namespace axislink_sample
