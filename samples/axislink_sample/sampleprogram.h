// The sample application's program: connect, rebuild the controller and
// connect again (it starts free of an earlier client's maps), map two axes
// and an output on thread 0, set limits, move, switch the output on and off,
// read positions, output, cycle counter and errors back; one printed line per
// step.
#pragma once

#include <functional>
#include <ostream>

class DEZUvavevUzavurodu;

namespace axislink_sample {

// The default simulated machine: a 4-axis drive and an IO module on bus 0.
constexpr int kDriveCanId = 1;
constexpr int kAxis0Channel = 0;
constexpr int kAxis1Channel = 1;
constexpr int kIoCanId = 10;
constexpr int kOutputChannel = 1;
constexpr int kOutputPin = 0;

// The points at which the program lets an observer look at the machine: once
// the moves and the output switch-on finished on thread 0, and once the
// switch-off finished.
enum class SampleStep { kMovedAndOutputOn, kOutputOff };

// Runs the program through object against host (portShown is the port named
// in the first line). Returns 0 when every step gave the expected result,
// otherwise prints "FAILED: " and what differed and returns 1. onStep, when
// given, is called at each SampleStep (before the program reads back).
int RunSample(DEZUvavevUzavurodu& object, const char* host, int portShown, std::ostream& out,
              const std::function<void(SampleStep)>& onStep = {});
// The same steps through the flat interface (its one controller, made here
// without a server-program search and released at the end), port 3233.
int RunSampleFlat(const char* host, std::ostream& out);

}  // namespace axislink_sample
