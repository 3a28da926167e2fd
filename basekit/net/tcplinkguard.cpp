/*
 * Keeps one entry per watched link in a map and judges them all from a single background thread.
 * Watch, Arrived and Await only change an entry's state; the thread's next pass reads it and does
 * the closing. One mutex covers the map, the entries and the stop flag, and a pass holds it
 * throughout, so Unwatch cannot return while its link is being looked at.
 */
#include "basekit/net/tcplinkguard.h"

#include <chrono>
#include <system_error>

#include "basekit/net/tcpcommunicater.h"
#include "platform/win/normalthread.h"

namespace {

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CTcpLinkGuard::CTcpLinkGuard(TraceFn trace) : m_trace(std::move(trace)) {}

CTcpLinkGuard::~CTcpLinkGuard() { Stop(); }

void CTcpLinkGuard::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined without the lock: the thread must retake m_lock to leave wait_for, so holding it here
    // would deadlock. After the join m_thread is no longer joinable, which is how Watch knows to
    // start a new one.
    if (m_thread.joinable()) m_thread.join();
    // A later Watch starts the thread again.
    std::lock_guard<std::mutex> lock(m_lock);
    // Entries survive the stop with their old start times, so the next Watch of any link puts them
    // all back under their deadlines.
    m_stop = false;
}

bool CTcpLinkGuard::Watch(CTcpCommunicater* link, const CDeadlines& deadlines, const std::string& awaited,
                          std::function<bool()> arrived) {
    std::lock_guard<std::mutex> lock(m_lock);
    CEntry& e = m_links[link];
    // Clears closed and answered left by an earlier watch of the same pointer.
    e = CEntry{};
    e.deadlines = deadlines;
    e.awaited = awaited;
    e.arrived = std::move(arrived);
    e.awaitSinceMs = SteadyMs();
    if (!m_thread.joinable()) {
        try {
            // The new thread blocks on m_lock until Watch returns.
            m_thread = StartNormalThread([this] {
                std::unique_lock<std::mutex> lock(m_lock);
                while (!m_stop) {
                    m_wake.wait_for(lock, std::chrono::milliseconds(20));
                    if (!m_stop) CheckLocked();
                }
            });
        } catch (const std::system_error&) {
            m_links.erase(link);
            return false;
        }
    }
    return true;
}

void CTcpLinkGuard::Unwatch(CTcpCommunicater* link) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_links.erase(link);
}

void CTcpLinkGuard::Arrived(CTcpCommunicater* link) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_links.find(link);
    if (it != m_links.end()) it->second.awaiting = false;
}

void CTcpLinkGuard::Await(CTcpCommunicater* link) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_links.find(link);
    if (it == m_links.end()) return;
    it->second.awaiting = true;
    it->second.answered = true;
    it->second.awaitSinceMs = SteadyMs();
}

std::string CTcpLinkGuard::StallReason(CTcpCommunicater& link, int nStallMs) {
    // Strictly more is needed: with 300, a stall of 300 ms passes and 301 gives a reason.
    if (nStallMs < 0 || link.GetFrameStallMs() <= nStallMs) return std::string();
    return "nothing received for " + std::to_string(nStallMs) + " ms in the middle of a frame";
}

std::string CTcpLinkGuard::SendStallReason(CTcpCommunicater& link, int nStallMs) {
    if (nStallMs < 0 || link.GetSendStallMs() <= nStallMs) return std::string();
    return "nothing sent for " + std::to_string(nStallMs) + " ms: the peer takes nothing";
}

void CTcpLinkGuard::CheckLocked() {
    const long long now = SteadyMs();
    for (auto& [link, e] : m_links) {
        if (e.closed || !link->BeConnect() || !link->BeChannelOpen()) continue;
        // Runs under m_lock, which is not recursive, so arrived must not call the guard.
        if (e.awaiting && e.arrived && e.arrived()) e.awaiting = false;
        std::string why;
        const int request = e.deadlines.nRequestMs, stall = e.deadlines.nStallMs;
        // A message under way (arriving, or arrived and not yet handled) is
        // left to the stall rule when only its start is bounded.
        if (e.awaiting && request >= 0 && now - e.awaitSinceMs > request &&
            !(e.deadlines.bRequestBoundsItsStart && link->BeRecvFrameUnderWay())) {
            why = "no " + e.awaited + " within " + std::to_string(request) + " ms of " +
                  (e.answered ? "the last reply" : "the accept");
        } else {
            why = StallReason(*link, stall);
            if (why.empty()) why = SendStallReason(*link, stall);
        }
        if (why.empty()) continue;
        // The entry stays until Unwatch or a new Watch; this flag keeps later passes from closing
        // and tracing it again.
        e.closed = true;
        if (m_trace) m_trace(why);
        // Shuts the channel down; the link's own threads run the close sequence.
        link->CloseWithReason(CString(why.c_str()));
    }
}
