// The processors this process may run on: the affinity mask it was started
// with (taskset, a cpuset, a systemd unit's CPUAffinity), which on a small
// or partitioned machine is fewer than the machine has online.
#pragma once

// Processors in the calling process's affinity mask, at least 1; read once,
// at the first call (later changes of the mask are not followed).
int AllowedProcessorCount();
