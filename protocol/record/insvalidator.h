// The check of instruction records that arrive from a client.
//
// A message-55 payload is {int32 thread; int32 n = bytes after offset 8; flat
// record at 8}. Everything in it is outside input, so it is checked once,
// before anything is appended: the outer form (n at least 1 and equal to the
// bytes after offset 8, a record length that is not negative and lies within
// them), the opcode (0..163, never the server-internal 155), and the argument
// block's structure against the opcode table (docs/arch/engine.md, "Checks
// of client records"). Value ranges are not checked here: the handlers
// report those with their own messages. The thread index is the server's to
// check (it knows the thread count).
#pragma once

class CMotionCodeStruct;

// Checks the argument block of opcode nOpcode (nLength bytes at pBlock).
// Returns 1 when its structure is sound; 0 with a short reason (static text).
int ValidateInsBlock(int nOpcode, const void* pBlock, int nLength, const char** pReason);

// Checks a message-55 payload of nLength bytes. Returns 1 when sound; 0 with a
// short reason (static text) otherwise.
int ValidateMotionCodeMessage(const void* pPayload, int nLength, const char** pReason);

// Checks a message-55 payload and reads its record into a new fresh record.
// Returns the record (the caller owns it) and the thread index from the
// payload; null with the reason when the payload is refused.
CMotionCodeStruct* ReadMotionCodeMessage(const void* pPayload, int nLength, int& nThread, const char** pReason);

// Reads the record of a payload that ValidateMotionCodeMessage accepted
// already into a new fresh record (the caller owns it), and the thread index.
// When the block cannot be allocated the assertion report is raised and no
// record is left.
CMotionCodeStruct* ReadCheckedMotionCodeMessage(const void* pPayload, int& nThread);
