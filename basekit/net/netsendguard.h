// A process-wide check of the destinations that the UDP and ICMP senders use.
//
// Programs leave it empty (every destination allowed). Test programs install
// a check that refuses destinations outside loopback, so a test that would
// send to a real network fails instead of sending. A refused destination is
// not sent to: the sender reports the failure as it reports an unreachable
// network.
#pragma once

#include <cstdint>

// Decides whether a datagram may go to address (network byte order). Must be
// callable from any thread.
typedef bool (*NetSendGuard)(uint32_t address);

// Installs the check (null: every destination allowed).
void SetNetSendGuard(NetSendGuard guard);
// true when the installed check lets a datagram go to address.
bool NetSendAllowed(uint32_t address);
