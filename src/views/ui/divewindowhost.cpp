/*
 * Keeps the single dive window host that SetDiveWindowHost installs and DiveWindowHost returns.
 */
#include "views/ui/divewindowhost.h"

namespace {
TDiveWindowHost* Host = nullptr;  // GUI thread only
}  // namespace

void SetDiveWindowHost(TDiveWindowHost* host) { Host = host; }
TDiveWindowHost* DiveWindowHost() { return Host; }
