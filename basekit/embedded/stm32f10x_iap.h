// STM32F10x_IAP: writes a block of bytes into the internal flash of an
// STM32F10x through its flash controller, on the chip or remotely (every
// access goes through a C_MyAccess). Flash erases a page at a time, so each
// page the block touches is rebuilt from the flash's own bytes and the new
// ones, erased, programmed in half-words and, with verify 1, read back
// (docs/arch/embedded.md, "In-application programming").
//
// The controller is locked again on every way out, exceptions included, with
// PER and PG cleared. A program the controller refuses (PGERR, WRPRTERR, a
// failed block write) or a verified page that differs raises the assertion
// report after relocking; a busy controller that never gets ready ends in
// the report after STM32F10x_IAP_BusyTimeoutMs(). A failed register
// transfer throws the access's text.
//
// Thread safety: none; the caller keeps other users of the controller and
// of the access object away during the call.
#pragma once

#include "basekit/embedded/myaccess.h"

// Writes nLength bytes of pData at pAddress (at or above 0x08000000).
// pAccess null: a direct access made for the call. Returns 1.
int STM32F10x_IAP(C_MyAccess* pAccess, void* pAddress, const void* pData, int nLength, int nVerify);

// Bound of each busy wait of the flash controller in milliseconds (5000).
int& STM32F10x_IAP_BusyTimeoutMs();
