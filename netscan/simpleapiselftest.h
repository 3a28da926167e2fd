// SimpleAPISelfTest: exercises the simple controller interface on this PC
// (PulseHost started when none runs): two axes on CAN ids 1 and 2, two
// inputs on CAN id 5 channel 4, a move, zero points, limits and a line move
// of both axes. 1 when the set-up steps succeeded; 0 after a plain box
// naming the step that failed. Nothing in NetScan calls it.
#pragma once

int SimpleAPISelfTest();
