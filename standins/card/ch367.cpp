/*
 * Forwards the bridge calls to one process-wide backend and turns a null backend into failed
 * calls. Each forwarding call takes its own shared_ptr copy under the lock and then works without
 * it, so a backend replaced meanwhile lives until that call returns. The first use without an
 * installation builds the default simulated machine; an installed null counts as an installation
 * and stays null.
 */
#include "standins/card/ch367.h"

#include <mutex>

#include "standins/card/simcard.h"

namespace {

std::mutex g_hBackendLock;
bool g_bInstalled = false;
std::shared_ptr<ICardBridgeBackend>& Backend() {
    // Never deleted, so the slot is still there for a bridge call made while static objects are
    // being destroyed.
    static auto* backend = new std::shared_ptr<ICardBridgeBackend>();
    return *backend;
}

}  // namespace

void SetCardBridgeBackend(std::shared_ptr<ICardBridgeBackend> backend) {
    std::lock_guard<std::mutex> hold(g_hBackendLock);
    // May destroy the old backend with the lock held, so a backend's destructor must not call back
    // into these two functions.
    Backend() = std::move(backend);
    g_bInstalled = true;
}

std::shared_ptr<ICardBridgeBackend> GetCardBridgeBackend() {
    std::lock_guard<std::mutex> hold(g_hBackendLock);
    if (!g_bInstalled) {
        Backend() = std::make_shared<CSimCardSystem>(SimDefaultScenario());
        g_bInstalled = true;
    }
    return Backend();
}

HANDLE CH367mOpenDevice(ULONG index, BOOL, BOOL, BYTE) {
    auto backend = GetCardBridgeBackend();
    if (backend == nullptr || index > 7 || !backend->OpenDevice(index)) return INVALID_HANDLE_VALUE;
    // The offset of 1 keeps device 0 from yielding a null handle: indexes 0 to 7 give 1 to 8.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(index) + 1);
}

ULONG CH367GetVersion() { return 0x30; }

BOOL CH367WriteIoByte(ULONG, BYTE) { return 1; }

void CH367mCloseDevice(ULONG index) {
    auto backend = GetCardBridgeBackend();
    if (backend != nullptr && index <= 7) backend->CloseDevice(index);
}

BOOL CH368mReadMemDword(ULONG index, ULONG offset, ULONG* value) {
    auto backend = GetCardBridgeBackend();
    if (backend == nullptr || value == nullptr) return 0;
    return backend->ReadMemDword(index, offset, value);
}

BOOL CH368mWriteMemDword(ULONG index, ULONG offset, ULONG value) {
    auto backend = GetCardBridgeBackend();
    if (backend == nullptr) return 0;
    return backend->WriteMemDword(index, offset, value);
}

BOOL CH367mAccessBlock(ULONG index, ULONG mode, ULONG offset, void* buffer, ULONG length) {
    auto backend = GetCardBridgeBackend();
    if (backend == nullptr || buffer == nullptr) return 0;
    return backend->AccessBlock(index, mode, offset, buffer, length);
}

std::shared_ptr<CSimCardSystem> InstallSimulatedCards(const std::string& path, std::string& error) {
    SimScenario scenario = SimDefaultScenario();
    if (!path.empty() && !LoadSimScenarioFile(path, scenario, error)) return nullptr;
    auto sim = std::make_shared<CSimCardSystem>(scenario);
    SetCardBridgeBackend(sim);
    return sim;
}
