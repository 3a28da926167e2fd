// The device maps that the controller process derives from: axis positions
// (axispositionsendermap.h), input and output IO (ioreceivermap.h,
// iosendermap.h), general data channels (generaldatachannels.h) and the
// device checks (devicecheck.h). Including this header brings them all.
#pragma once

#include "pulsehost/engine/maps/axispositionsendermap.h"
#include "pulsehost/engine/maps/devicecheck.h"
#include "pulsehost/engine/maps/generaldatachannels.h"
#include "pulsehost/engine/maps/ioreceivermap.h"
#include "pulsehost/engine/maps/iosendermap.h"
