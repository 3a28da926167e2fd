// Helpers of the process and registry tests; see processtest_testhelper.h.
#include "basekit/system/processtest_testhelper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>


namespace proctest {

TempFolder::TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zrproc_XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}

std::string CopyOfSleep(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    std::error_code ec;
    std::filesystem::copy_file("/bin/sleep", path, ec);
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace proctest
