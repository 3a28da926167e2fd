// C_Pin: one general-purpose I/O pin of a microcontroller: an input, a
// push-pull or open-drain output, driven high or low, read back, maybe with
// a pull resistor. The bit-banged I2C master and the SPI driver's pin set-up
// work on pins only through it; C_STM32F10x_GPIO implements it.
//
// Both spellings of the pin operations are one operation each: SetLevel and
// SetIOState; GetLevel, GetIOState, operator int and operator tIOState all
// return GetInput() (the level at the pin, not the output latch).
//
// Results are 1 for success, 0 for failure, unless said otherwise.
#pragma once

// A pin level: 0 low, any other value high.
enum tIOState : int { IOState_Low = 0, IOState_High = 1 };

class C_Pin {
public:
    C_Pin() = default;
    virtual ~C_Pin() = default;
    C_Pin(const C_Pin&) = delete;  // a pin object stands for one pin
    C_Pin& operator=(const C_Pin&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual int SetInput() = 0;
    // Output at the given level: the latch takes the level before the pin
    // becomes an output.
    virtual int SetPPOutput(tIOState level) = 0;
    virtual int SetODOutput(tIOState level) = 0;
    // The level read at the pin (1 high, 0 low).
    virtual int GetInput() = 0;
    // The level the pin is set to drive (its output latch).
    virtual int GetOutput() = 0;
    virtual operator int() { return GetInput(); }
    virtual operator tIOState() { return GetInput() != 0 ? IOState_High : IOState_Low; }
    // A pull resistor towards level (bPull true) or none; 0 without support.
    virtual int SetPull(bool bPull, tIOState level);
    virtual int SetHigh() = 0;
    virtual int SetLow() = 0;
    // Level not 0: SetHigh(); 0: SetLow(); that call's result.
    virtual int SetLevel(int level) { return level != 0 ? SetHigh() : SetLow(); }
    // SetLevel, which must return 1 (the report otherwise).
    virtual C_Pin& operator=(int level);
    virtual C_Pin& operator=(tIOState level);
    // Latch high: SetLow() and 0; else SetHigh() and 1 (the new level).
    virtual int Toggle();

    // ---- The other spellings ----
    int SetIOState(int level) { return SetLevel(level); }
    int GetLevel() { return GetInput(); }
    int GetIOState() { return GetInput(); }
};
