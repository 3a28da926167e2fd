// C_STM32F10x_GPIO: the C_Pin of one pin of an STM32F10x port. It programs
// RCC, AFIO and the port registers at their physical addresses through its
// access object (C_MyAccess_Interface), so the same driver runs on the chip
// and on a PC reaching the chip's registers through a remote or simulated
// access (docs/arch/embedded.md, "STM32F10x GPIO").
//
// A pin is unusable until Init selects its port (and turns the port clock
// on): configuring or driving it before raises the report. Register
// transfers are not checked (a failed write is lost).
//
// Thread safety: none; configuration is read-modify-write of shared port
// registers, so owners serialise pins of one port across threads.
#pragma once

#include <cstdint>

#include "basekit/embedded/myaccess.h"
#include "basekit/embedded/pin.h"

// The 4-bit configuration field of a pin (CNF << 2 | MODE).
enum tSTM32F10x_IOMode : int {
    STM32_Mode_PPOutput = 2,    // push-pull output, 2 MHz
    STM32_Mode_Input = 4,       // floating input
    STM32_Mode_ODOutput = 5,    // open-drain output, 10 MHz
    STM32_Mode_PullInput = 8,   // input with pull-up or pull-down (ODR chooses)
    STM32_Mode_AFPPOutput = 10  // alternate-function push-pull output, 2 MHz
};

class C_STM32F10x_GPIO : public C_Pin, public C_MyAccess_Interface {
public:
    static constexpr uint32_t kRCC_APB2ENR = 0x40021018;
    static constexpr uint32_t kAFIO_MAPR = 0x40010004;

    // No access, no port: Init must follow.
    C_STM32F10x_GPIO() = default;
    // Init(pAccess, nGroup, nPin), which must succeed.
    C_STM32F10x_GPIO(C_MyAccess* pAccess, int nGroup, int nPin);
    ~C_STM32F10x_GPIO() override = default;

    // Binds pAccess (null: the default direct access), selects port group
    // nGroup (0 = A .. 6 = G) and turns its clock on, stores the pin.
    // Requires nGroup 0..6 and nPin 0..15. Returns 1.
    int Init(C_MyAccess* pAccess, int nGroup, int nPin);
    // Writes the pin's configuration field. Requires a port.
    int SetMode(tSTM32F10x_IOMode mode);
    // Enables the port clock and records the port base. Requires 0..6.
    void GroupNumToAddr(int nGroup);
    // The AFIO_MAPR remap of a standard remap word (bits 0-15 field, 16-19
    // position, 20-21 kind). Requires bits 22-31 clear. Returns 1.
    int SetRemap(unsigned int remap, bool bEnable);

    int SetInput() override { return SetMode(STM32_Mode_Input); }
    int SetPPOutput(tIOState level) override;
    int SetODOutput(tIOState level) override;
    // The pin's bit in IDR (ODR). Requires an initialised pin.
    int GetInput() override;
    int GetOutput() override;
    int SetPull(bool bPull, tIOState level) override;
    int SetHigh() override;
    int SetLow() override;
    C_Pin& operator=(int level) override;
    C_Pin& operator=(tIOState level) override;

    uint64_t PortBase() const { return m_nPortBase; }
    int PinNumber() const { return m_nPin; }

private:
    void RequirePort() const;

    uint64_t m_nPortBase = 0;  // 0 while no port is selected
    int m_nPin = 0;
};
