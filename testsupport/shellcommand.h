// Small shell helpers of the tests that drive outside tools (Xvfb, xdotool):
// whether a program is on PATH, and what a command prints. Header-only, as
// the X server helper beside it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zrtest {

inline bool OnPath(const std::string& program) {
  const std::string cmd = "command -v " + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The command's standard output, without trailing newlines and blanks.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace zrtest
