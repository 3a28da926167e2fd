// Test helpers of the plot library: a recording canvas sink.
#pragma once

#include <string>
#include <vector>

#include "basekit/dialogs/drawboarddc.h"

// Records canvas calls for later checks: RecordingSink stores each one as a DrawCall in order of
// arrival, and Of picks out those with one name.
struct DrawCall {
  std::string op;
  std::vector<double> args;
  std::u16string text;
};

class RecordingSink : public IDrawBoardDcSink {
 public:
  void OnDraw(const char* op, const std::vector<double>& args, const WCHAR* text) override {
    // A null text is stored as an empty string.
    calls.push_back({op, args, text ? std::u16string(text) : std::u16string()});
  }
  std::vector<DrawCall> Of(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::vector<DrawCall> calls;
};
