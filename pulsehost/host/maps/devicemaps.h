// The device maps that the controller process derives from: axis positions
// (axispositionsendermap.h), input and output IO (ioreceivermap.h,
// iosendermap.h), general data channels (generaldatachannels.h) and the
// device checks (devicecheck.h). Including this header brings them all.
#pragma once

#include "pulsehost/host/maps/axispositionsendermap.h"
#include "pulsehost/host/maps/devicecheck.h"
#include "pulsehost/host/maps/generaldatachannels.h"
#include "pulsehost/host/maps/ioreceivermap.h"
#include "pulsehost/host/maps/iosendermap.h"
