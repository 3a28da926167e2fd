// The register banks, IO ids and device ids the client/server protocol and
// the controller share: each bound is named here once.
//
// A register bank is selected by a thread id: -1 is the global bank, a
// controller thread's id its local bank. Layouts: docs/arch/protocol.md.
#pragma once

// Registers of each thread's local bank: ids 0..kLastLocalRegID.
constexpr int kLocalRegCount = 8096;
constexpr int kLastLocalRegID = kLocalRegCount - 1;
// Registers of the global bank: ids 0..kGlobalRegCount - 1.
constexpr int kGlobalRegCount = 80960;
// The thread id that selects the global bank.
constexpr int kGlobalRegBank = -1;

// IO ids (inputs and outputs each): 0..kLastIoID.
constexpr int kIoCount = 8096;
constexpr int kLastIoID = kIoCount - 1;

// The CAN ids the device layer knows: 0..kMaxCanID (0 is the card itself;
// devices are 1..kMaxCanID).
constexpr int kMaxCanID = 255;
