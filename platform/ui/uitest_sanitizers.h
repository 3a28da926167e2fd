// Sanitizer settings of the user-interface test programs; included by
// exactly one source of each such program.
//
// pango initialises fontconfig on a thread of its own, and these libraries
// are not built with the sanitizer: their internal hand-offs (and the memory
// they free and the program then reuses) look like races. Their calls into
// the sanitizer's interceptors are ignored; races in our own code still show.
#pragma once

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libfontconfig.so.1\n"
         "called_from_lib:libpangoft2-1.0.so.0\n"
         "called_from_lib:libpango-1.0.so.0\n"
         "called_from_lib:libpangocairo-1.0.so.0\n"
         "called_from_lib:libcairo.so.2\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libharfbuzz.so.0\n";
}

// fontconfig keeps its font caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
