// Outline-slot locks: one process-wide lock per outline slot of AxisLink,
// held by the curve editor, the coordinate conversion and the machine profile
// while they fill, plan or run a slot (across long operations).
//
// Each slot lock is a recursive critical section; the table of locks grows on
// first use of a slot and never shrinks. Its own guard is held only to grow
// the table or take a reference to a slot's lock, so waiting for a busy slot
// never delays another slot or the growth of the table.
#pragma once

class CBuffer;
class DEZUvavevUzavurodu;

// Takes the lock of slot, creating the locks up to it on first use.
// Blocks while another thread holds the slot; re-entrant for the holder. A
// slot outside a controller object's outline slots (0 to 31) raises the
// assertion report, nothing taken or grown.
void Lock_OutlineSlot(int slot);
// Releases it. A slot beyond the table (never locked) raises the assertion report.
void Unlock_OutlineSlot(int slot);
// Copies the flat form of the controller object's outline slot into out.
// The controller object reports a bad slot itself (its assertion report).
void SaveOutLineSlotToBuffer(DEZUvavevUzavurodu& controller, int slot, CBuffer& out);
// The number of slot locks made so far (tests).
int OutlineSlotLockCount();
// The number of threads waiting for (or just taking) slot's lock (tests).
int OutlineSlotWaiterCount(int slot);

// Holds an outline slot's lock from construction until Release() or the end
// of its scope, whichever comes first.
class COutlineSlotHold {
public:
    explicit COutlineSlotHold(int slot) : m_nSlot(slot) { Lock_OutlineSlot(slot); }
    ~COutlineSlotHold() { Release(); }
    COutlineSlotHold(const COutlineSlotHold&) = delete;
    COutlineSlotHold& operator=(const COutlineSlotHold&) = delete;
    void Release() {
        if (m_bHeld) Unlock_OutlineSlot(m_nSlot);
        m_bHeld = false;
    }

private:
    int m_nSlot;
    bool m_bHeld = true;
};
