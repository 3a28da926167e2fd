#include "standins/deployagent/deployagent_testhelper.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standins/vireo/vireoconfine.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

namespace deploytest {

namespace fs = std::filesystem;

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
    char name[] = "/tmp/deployagent_test_XXXXXX";
    path = ::mkdtemp(name);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

namespace {
std::string HashOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string hash = vireo::TrustCheck::HashFile(fd);
    ::close(fd);
    return hash;
}
}  // namespace

AgentProc::AgentProc(const std::string& base, const std::string& addr, const std::vector<std::string>& admitted,
                     long long maxFile, int discoveryPort, int listenPort, const std::string& moreSettings)
    : address(addr) {
    std::string suffix = addr;
    for (int n = 2; fs::exists(base + "/agent-" + suffix); ++n) suffix = addr + "-" + std::to_string(n);
    folder = base + "/agent-" + suffix;
    root = base + "/root-" + suffix;
    fs::create_directories(folder);
    fs::create_directories(root);
    program = folder + "/DeployAgent";
    fs::copy_file(DEPLOYAGENT_PATH, program, fs::copy_options::overwrite_existing);
    std::ofstream json(folder + "/DeployAgent.json");
    json << "{\"ListenAddress\": \"" << addr << "\", \"Port\": " << listenPort << ", \"DiscoveryPort\": " << discoveryPort
         << ", \"AdmittedPeers\": [";
    for (size_t i = 0; i < admitted.size(); ++i) json << (i ? ", " : "") << '"' << admitted[i] << '"';
    json << "], \"RootFolder\": \"" << root << "\", \"MaxFileBytes\": " << maxFile
         << (moreSettings.empty() ? "" : ", ") << moreSettings << "}\n";
    std::ofstream(folder + "/DeployAgent_trusted.sha256");
}

AgentProc::~AgentProc() {
    if (pid > 0) zrtest::KillChild(pid);
}

bool AgentProc::Start() {
    const std::string portFile = folder + "/DeployAgent.port";
    ::unlink(portFile.c_str());
    pid = zrtest::Spawn(program, {program});
    if (pid <= 0) return false;
    if (!zrtest::WaitUntil([&] { return ::access(portFile.c_str(), R_OK) == 0; }, 20000)) return false;
    std::ifstream(portFile) >> port;
    return port > 0;
}

int AgentProc::Terminate() {
    ::kill(pid, SIGTERM);
    const int code = zrtest::WaitChild(pid, 30000);
    pid = -1;
    return code;
}

std::string AgentProc::Log() const { return ReadFile(program + ".log"); }

std::vector<int> AgentProc::Requests() const {
    std::vector<int> codes;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("request ");
        if (at != std::string::npos && line.find(" bytes)", at) != std::string::npos)
            codes.push_back(std::atoi(line.c_str() + at + 8));
    }
    return codes;
}

bool AgentProc::WaitLog(const std::string& text, int timeoutMs) const {
    return zrtest::WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeoutMs, 10);
}

void AgentProc::Trust(const std::string& file) const {
    std::ofstream(folder + "/DeployAgent_trusted.sha256", std::ios::app) << HashOf(file) << "\n";
}

std::string AgentProc::PlaceIdle(const std::string& rel) const {
    const std::string path = root + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(DEPLOYAGENT_IDLE_PATH, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755));
    return path;
}

std::vector<pid_t> RunningIdle(const std::string& startedFile) {
    std::vector<pid_t> result;
    std::istringstream in(ReadFile(startedFile));
    pid_t p;
    while (in >> p) {
        // A zombie has no program any more: it has ended.
        std::error_code ec;
        if (::kill(p, 0) == 0 && !fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).empty() && !ec)
            result.push_back(p);
    }
    return result;
}

void KillIdle(const std::string& startedFile) {
    for (pid_t p : RunningIdle(startedFile)) ::kill(p, SIGKILL);
    zrtest::WaitUntil([&] { return RunningIdle(startedFile).empty(); }, 10000, 10);
}

int RawClient::Request(int code, const void* data, int len, int& replyCode, std::string& reply) {
    unsigned int queueId = 0;
    SendStartPairPackMsg(queueId, code, data, len);
    int length = 0;
    if (!WaitForRetPackMsg(queueId, replyCode, length)) return 0;
    const char* p = static_cast<const char*>(GetRetPackMsgData(queueId));
    reply.assign(p, static_cast<size_t>(length));
    ReleasePackMsgData(queueId);
    return 1;
}

int RawClient::RequestText(int code, const std::string& text, int& replyCode, std::string& reply) {
    std::u16string wide = Utf8ToUtf16(text);
    wide.push_back(u'\0');
    return Request(code, wide.data(), static_cast<int>(wide.size() * 2), replyCode, reply);
}

std::string RawClient::Text(const std::string& reply) {
    std::u16string wide(reply.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), reply.data(), wide.size() * 2);
    const size_t nul = wide.find(u'\0');
    if (nul != std::u16string::npos) wide.resize(nul);
    return Utf16ToUtf8(wide);
}

}  // namespace deploytest
