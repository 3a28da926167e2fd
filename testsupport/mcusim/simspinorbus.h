// Puts a simulated SPI NOR chip behind an SPI peripheral of the simulated
// STM32F10x: the chip-select GPIO pin is tied to a wire whose level the chip
// follows (low selects, the rising edge ends the frame), and the SPI data
// register and DMA1 exchange their bytes with the chip while it is selected.
//
// Thread safety: none; one test thread drives the target.
#pragma once

#include <cstdint>

#include "testsupport/flashsim/simspinor.h"
#include "testsupport/mcusim/simstm32f10x.h"
#include "testsupport/mcusim/simwire.h"

// The wire must outlive the target's use of the pin; the chip the target's
// use of the SPI peripheral.
void AttachSpiNor(CSimSTM32F10x& sim, uint32_t spiBase, int csGroup, int csPin, CSimWire& csWire,
                  CSimSpiNorChip& chip);
