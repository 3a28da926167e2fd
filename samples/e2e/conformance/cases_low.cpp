// The conformance cases of the builders whose opcodes are 0 to 81 (filled in
// on their own branch; empty here).
#include "samples/e2e/conformance/conformancecases.h"

namespace zr_conformance {

std::vector<ConformanceCase> ConformanceCasesLow() { return {}; }

}  // namespace zr_conformance
