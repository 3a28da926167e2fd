// The program's directory for the planning library; see exedir.h.
#include "axislink/client/interface/exedir.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {
std::u16string g_dir;          // the filled directory
bool g_bHeld = false;          // between the count and the copy call
std::function<std::u16string()> g_source;

std::u16string ProgramPath() {
    if (g_source) return g_source();
    // Paths can be longer than any fixed buffer: grow until readlink fits.
    std::vector<char> buf(512);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::u16string();
        if (static_cast<size_t>(n) < buf.size()) return Utf8PathToUtf16(std::string_view(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}
}  // namespace

void SetExePathSourceForTest(std::function<std::u16string()> source) { g_source = std::move(source); }

int GetCurExeDirStrCount(int) {
    MY_ASSERT(!g_bHeld);
    const std::u16string path = ProgramPath();
    const size_t slash = path.rfind(u'/');
    g_dir = slash == std::u16string::npos ? path : path.substr(0, slash);
    g_bHeld = true;
    return static_cast<int>(g_dir.size());
}

void GetCurExeDir(unsigned short* pDir, int nCount) {
    MY_ASSERT(g_bHeld);
    MY_ASSERT(nCount >= 0 && static_cast<size_t>(nCount) <= g_dir.size());
    if (nCount) std::memcpy(pDir, g_dir.data(), 2 * static_cast<size_t>(nCount));
    g_bHeld = false;
}
