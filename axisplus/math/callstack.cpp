#include "axisplus/math/callstack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unwind.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win/winerror.h"

namespace {

// What one address resolves to; empty texts where a lookup failed.
struct Resolved {
    std::string module;
    std::string function;
    std::string file;
    int line = 0;
    bool haveLine = false;
};

// The demangled name without its parameter list and qualifiers, as a
// symbol table of the Windows form names functions ("ns::C::f").
std::string ShortName(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    const size_t close = name.rfind(')');
    if (close == std::string::npos) return name;
    int depth = 0;
    for (size_t i = close + 1; i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return name.substr(0, i);
    }
    return name;
}

// The process's symbol context, built on first use and rebuilt when an
// address lies in a module it has not seen (a library loaded later).
class SymbolContext {
public:
    ~SymbolContext() = delete;  // lives as long as the process

    static SymbolContext& Get() {
        static SymbolContext* context = new SymbolContext;
        return *context;
    }

    Resolved Resolve(void* address) {
        Resolved r;
        Dl_info info{};
        if (dladdr(address, &info) && info.dli_fname) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            r.module = slash ? slash + 1 : info.dli_fname;
        }
        std::lock_guard<std::mutex> lk(m_mu);
        const Dwarf_Addr at = reinterpret_cast<Dwarf_Addr>(address);
        Dwfl_Module* module = m_dwfl ? dwfl_addrmodule(m_dwfl, at) : nullptr;
        if (!module || !LoadedAt(module, info)) {
            Rebuild();
            module = m_dwfl ? dwfl_addrmodule(m_dwfl, at) : nullptr;
        }
        if (!module) return r;
        if (const char* name = dwfl_module_addrname(module, at)) r.function = ShortName(name);
        if (Dwfl_Line* line = dwfl_module_getsrc(module, at)) {
            int lineNo = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
                r.file = file;
                r.line = lineNo;
                r.haveLine = true;
            }
        } else {
            LineOfUnitScan(module, at, r);
        }
        return r;
    }

private:
    SymbolContext() { Rebuild(); }

    // Whether the module seen is the file the loader has at the address now,
    // starting where it does: a library unloaded since the context was built
    // may have left its place to another. The loader names a library as it
    // was asked for (a link's name), the context by the mapped file.
    static bool LoadedAt(Dwfl_Module* module, const Dl_info& info) {
        Dwarf_Addr start = 0;
        const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!name || !info.dli_fname || !info.dli_fbase) return true;  // nothing to tell them apart by
        if (start != reinterpret_cast<Dwarf_Addr>(info.dli_fbase)) return false;
        const char* seen = std::strrchr(name, '/');
        const char* loaded = std::strrchr(info.dli_fname, '/');
        if (std::strcmp(seen ? seen + 1 : name, loaded ? loaded + 1 : info.dli_fname) == 0) return true;
        // The program's own name may be one a search path found (no file
        // here): then its start alone tells.
        char* file = realpath(info.dli_fname, nullptr);
        const bool same = !file || std::strcmp(file, name) == 0;
        std::free(file);
        return same;
    }

    // The line lookup above finds the compile unit of an address through the
    // module's address table (.debug_aranges), which GCC writes and clang
    // leaves out unless asked: without it, the units' own address ranges are
    // searched, one unit after another.
    static void LineOfUnitScan(Dwfl_Module* module, Dwarf_Addr at, Resolved& r) {
        Dwarf_Addr bias = 0;
        Dwarf* dwarf = dwfl_module_getdwarf(module, &bias);
        if (!dwarf) return;
        const Dwarf_Addr address = at - bias;
        Dwarf_CU* unit = nullptr;
        Dwarf_Die unitDie;
        while (dwarf_get_units(dwarf, unit, &unit, nullptr, nullptr, &unitDie, nullptr) == 0) {
            if (dwarf_haspc(&unitDie, address) <= 0) continue;
            Dwarf_Line* line = dwarf_getsrc_die(&unitDie, address);
            int lineNo = 0;
            const char* file = line ? dwarf_linesrc(line, nullptr, nullptr) : nullptr;
            if (file && dwarf_lineno(line, &lineNo) == 0) {
                r.file = file;
                r.line = lineNo;
                r.haveLine = true;
            }
            return;
        }
    }

    void Rebuild() {
        if (m_dwfl) dwfl_end(m_dwfl);
        static char* debugPath = nullptr;
        static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                                 &debugPath};
        m_dwfl = dwfl_begin(&callbacks);
        if (!m_dwfl) return;
        dwfl_report_begin(m_dwfl);
        const int failed = dwfl_linux_proc_report(m_dwfl, getpid());
        if (dwfl_report_end(m_dwfl, nullptr, nullptr) != 0 || failed != 0) {
            dwfl_end(m_dwfl);
            m_dwfl = nullptr;
        }
    }

    std::mutex m_mu;
    Dwfl* m_dwfl = nullptr;
};

// The stack as lookup addresses, innermost first, frame 0 being this
// function's caller. A caller's return address points behind its call, so
// the address before it is taken (it lies in the calling line); the frame
// a signal interrupted has its exact instruction address, which is kept.
struct Capture {
    void** out;
    int max;
    int count;
    bool skippedSelf;
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    if (!c->skippedSelf) {
        c->skippedSelf = true;
        return _URC_NO_REASON;
    }
    if (c->count >= c->max) return _URC_END_OF_STACK;
    int exact = 0;
    const uintptr_t ip = _Unwind_GetIPInfo(context, &exact);
    if (ip == 0) return _URC_END_OF_STACK;
    c->out[c->count++] = reinterpret_cast<void*>(exact ? ip : ip - 1);
    return _URC_NO_REASON;
}

__attribute__((noinline)) int CaptureSites(void** out, int max) {
    Capture c{out, max, 0, false};
    _Unwind_Backtrace(OnFrame, &c);
    asm volatile("");
    return c.count;
}

}  // namespace

CMyStringW FuncSig_RemoveCallConv(const WCHAR* signature) {
    CMyStringW text(signature);
    text.Replace(u" __thiscall", u"");
    text.Replace(u" __cdecl", u"");
    return text;
}

// Kept out of line, also where its caller sees its body (a whole-program
// build): the first frame it drops is its own, never its caller's.
__attribute__((noinline)) EXCEPTION_POINTERS CaptureCallStack(int code) {
    void* frames[64];
    const int n = CaptureSites(frames, 64);
    EXCEPTION_POINTERS e;
    e.code = code;
    // frames[0] lies in this function: the record starts at its caller.
    for (int i = 1; i < n; ++i) e.frames.push_back(frames[i]);
    return e;
}

__attribute__((noinline)) void Get_StackTrace_Text(CMyStringW& out) {
    void* frames[6];
    const int n = CaptureSites(frames, 6);  // frames[0]: this function
    std::string text = "stack traceback:\n";
    for (int i = 1; i < n; ++i) {
        const Resolved r = SymbolContext::Get().Resolve(frames[i]);
        if (!r.function.empty() && r.haveLine)
            text += "    " + r.function + ":" + std::to_string(r.line) + "\n";
        else
            text += "    error: " + std::to_string(ErrnoToWinError(ENOENT)) + "\n";
    }
    out += CMyStringW(text.c_str());
}

void Safe_StrCpy(char* dst, int size, const char* src) {
    if (size <= 0) return;
    const size_t length = std::strlen(src);
    const size_t n = length < size_t(size) ? length : size_t(size) - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

std::vector<CallStackFrame> Walk_CallStack(const EXCEPTION_POINTERS& exception) {
    std::vector<CallStackFrame> out;
    out.reserve(exception.frames.size());
    for (void* address : exception.frames) {
        CallStackFrame f;
        for (char* field : {f.module, f.function, f.file, f.line}) Safe_StrCpy(field, 1024, "N/A");
        const Resolved r = SymbolContext::Get().Resolve(address);
        if (!r.module.empty()) Safe_StrCpy(f.module, 1024, r.module.c_str());
        if (!r.function.empty()) Safe_StrCpy(f.function, 1024, r.function.c_str());
        if (r.haveLine) {
            Safe_StrCpy(f.file, 1024, r.file.c_str());
            Safe_StrCpy(f.line, 1024, std::to_string(r.line).c_str());
        }
        out.push_back(f);
    }
    return out;
}

__attribute__((noinline)) void Get_CallStack_Text(const EXCEPTION_POINTERS* exception, CString& out) {
    if (!exception) {
        // The stack at this point: its innermost frame is this function.
        void* frames[64];
        const int n = CaptureSites(frames, 64);
        EXCEPTION_POINTERS here;
        here.frames.assign(frames, frames + n);
        Get_CallStack_Text(&here, out);
        return;
    }
    std::string text = "CallStack:\n";
    for (const CallStackFrame& f : Walk_CallStack(*exception))
        text += std::string(f.module) + "!" + f.function + "():" + f.line + "\n";
    out = CString(text.c_str());
}
