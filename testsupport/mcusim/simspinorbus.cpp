#include "testsupport/mcusim/simspinorbus.h"

void AttachSpiNor(CSimSTM32F10x& sim, uint32_t spiBase, int csGroup, int csPin, CSimWire& csWire,
                  CSimSpiNorChip& chip) {
    sim.Tie(csGroup, csPin, csWire);
    chip.Select(csWire.Level() == 0);
    csWire.AddObserver([&chip, &csWire] { chip.Select(csWire.Level() == 0); });
    sim.AttachSpiSlave(spiBase, csGroup, csPin, [&chip](uint8_t out) { return chip.Exchange(out); });
}
