// CTcpLinkGuard: closes the server links whose peers hold them without
// using them.
//
// A watched link awaits a message of its peer (a handshake, a request) from
// the moment it is watched, and again from each Await: that message must
// have arrived whole within the request deadline, otherwise the link is
// closed with the reason "no <message> within <n> ms of the accept" (or "of
// the last reply"); with bRequestBoundsItsStart it need only have begun to
// arrive by then. Once the owner saw the message (Arrived, or the arrived
// test given to Watch), the link is not timed until it awaits again, so a
// request that runs long or an operator's idle link past its handshake
// stays. Apart from that, a link that sends nothing for the stall deadline
// in the middle of a frame is closed ("nothing received for <n> ms in the
// middle of a frame", GetFrameStallMs of the link), and so is one whose
// outgoing data makes no progress for that long while frames wait for the
// peer ("nothing sent for <n> ms: the peer takes nothing", GetSendStallMs):
// a peer that stops reading would otherwise hold the link and block every
// sender on it for as long as it stays. A peer that takes data slowly but
// steadily makes progress and stays.
//
// A guard thread looks at every watched link every 20 ms. The close
// (CloseWithReason) shuts the channel down and keeps the reason as the
// link's close text; the link's own threads run the close sequence. The
// reason also goes to the owner's trace function (under the guard's lock:
// it must not call the guard).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class CTcpCommunicater;

class CTcpLinkGuard {
public:
    struct CDeadlines {
        int nRequestMs = 5000;  // the awaited message arrives whole within this; -1: no bound
        int nStallMs = 10000;   // progress within a frame, and of waiting sends, at least this often; -1: no bound
        // The awaited message need only begin to arrive within nRequestMs;
        // from then on nStallMs bounds each pause in its arrival, not its
        // whole length (a large message over a slow link takes as long as
        // it takes).
        bool bRequestBoundsItsStart = false;
    };
    using TraceFn = std::function<void(const std::string&)>;

    // The guard thread starts with the first Watch.
    explicit CTcpLinkGuard(TraceFn trace);
    // Stops the guard thread.
    ~CTcpLinkGuard();
    CTcpLinkGuard(const CTcpLinkGuard&) = delete;  // the guard thread uses this object
    CTcpLinkGuard& operator=(const CTcpLinkGuard&) = delete;

    // Watches link (not owned: Unwatch it before it is destroyed) from now
    // on, in place of an earlier watch of it; it awaits the message named
    // awaited. arrived, when given, is asked at every look and stands for
    // Arrived. Any thread. false when the guard thread was not running and
    // the system refused to start it (no address space for its stack, the
    // thread limit reached): the link is then not watched, and a later
    // Watch tries the start again.
    bool Watch(CTcpCommunicater* link, const CDeadlines& deadlines, const std::string& awaited,
               std::function<bool()> arrived = {});
    // The link is no longer looked at. Any thread; when it returns, the
    // guard no longer touches the link.
    void Unwatch(CTcpCommunicater* link);
    // The awaited message arrived: the request clock stops.
    void Arrived(CTcpCommunicater* link);
    // The owner answered and awaits the next message: the clock starts again now.
    void Await(CTcpCommunicater* link);
    // Stops the guard thread (also done by the destructor): no link is
    // looked at until the next Watch starts it again.
    void Stop();
    // The close reason of a link that has received nothing for more than
    // nStallMs in the middle of a frame; empty while it has not (or nStallMs
    // is -1). The rule of every watched link, open to a link's owner that
    // looks at its link itself.
    static std::string StallReason(CTcpCommunicater& link, int nStallMs);
    // The close reason of a link whose outgoing data has made no progress for
    // more than nStallMs while frames wait; empty while it has (or nStallMs
    // is -1). The other direction of the stall rule, applied to every watched link.
    static std::string SendStallReason(CTcpCommunicater& link, int nStallMs);

private:
    struct CEntry {
        CDeadlines deadlines;
        std::string awaited;
        std::function<bool()> arrived;
        long long awaitSinceMs = 0;
        bool awaiting = true;
        bool answered = false;  // the clock runs from a reply, not from the accept
        bool closed = false;
    };
    // One look at every watched link; the lock held.
    void CheckLocked();

    TraceFn m_trace;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
    std::map<CTcpCommunicater*, CEntry> m_links;
};
