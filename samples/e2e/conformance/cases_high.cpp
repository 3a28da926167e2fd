// The conformance cases of the builders whose opcodes are 82 to 163 (not
// written yet: the table is empty, and the coverage check limits itself to
// the lower opcodes while it is).
#include "samples/e2e/conformance/conformancecases.h"

namespace zr_conformance {

std::vector<ConformanceCase> ConformanceCasesHigh() { return {}; }

}  // namespace zr_conformance
