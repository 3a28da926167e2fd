// The conformance table: one case per instruction builder of the client.
// Each case is written by hand from the instruction set's layout and text
// patterns: it is not generated from the client's builder tables or the
// server's formatter tables, which are what it checks.
#pragma once

#include <functional>
#include <vector>

class DEZUvavevUzavurodu;

namespace zr_conformance {

enum CaseFlags : unsigned {
  kNone = 0,
  // The server checks the record when it takes it in (GEN_SYM, 162, 163):
  // the case's arguments pass those checks.
  kTakeInChecked = 1u << 0,
  // The case cannot be appended to a waiting thread beside the others and
  // runs in a round of its own (after ReBuildSystem and a new connect).
  kOwnRound = 1u << 1,
  // The case reads a math-pack slot that `prepare` fills first.
  kNeedsSlot = 1u << 2,
};

struct ConformanceCase {
  // The exported method's name.
  const char* pBuilder;
  // The opcode of the record the client sends (162/163 as sent).
  int nOpcode;
  // The block length in bytes for fixed and counted blocks; -1 for packed.
  int nBytes;
  // Fixed and counted fields at their offsets, "<offset> <type> <value>"
  // items separated by ';' with type one of i32, u8, i64, f64
  // (e.g. "0 i32 7; 8 f64 1000.5"); padding is never listed. Empty for
  // packed blocks, whose lists are checked through `checkDecoded`.
  const char* pFields;
  // The display text of the appended record, exactly.
  const char* pText;
  // Prepares what the case reads (a math-pack slot); may be empty.
  std::function<void()> prepare;
  // Appends the instruction to `iThread` through the exported class.
  std::function<void(DEZUvavevUzavurodu&, int iThread)> append;
  // For packed blocks: checks the stored block through the server's
  // decoders; returns false and fills `pWhy` when a list or count differs.
  std::function<bool(const unsigned char* pBlock, int nLength, const char** pWhy)> checkDecoded;
  unsigned nFlags = kNone;
};

// Builders whose opcodes are 0 to 81.
std::vector<ConformanceCase> ConformanceCasesLow();
// Builders whose opcodes are 82 to 163.
std::vector<ConformanceCase> ConformanceCasesHigh();

}  // namespace zr_conformance
