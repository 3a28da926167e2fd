// C_My2DFileTranslate_PltFile: the translator of HPGL/PLT drawings. It owns
// one PLT road (CPltFileTranslate) on a work area: a drawing is copied into
// that folder, where the road's transmitter picks it up, the adapter waits
// (at most 10 s, woken by the parser as soon as a plot is listed) for the
// parser to store the plot of that very file, has it split into groups and
// walks each group, as the split makes it, into numbered point curves in
// millimetres (CPltCurveWalk).
//
// - Only a regular file of at most DrawConvMaxFileBytes() is copied (see
//   dxf/workfolder.h); another path is refused at once with the reason.
// - Copying never replaces a file waiting in the folder: the bytes go to a
//   hidden temporary name first and are renamed onto the target only when
//   it does not exist, so the transmitter never sees a half-written copy and
//   a second request for a waiting name fails at once.
// - Each stored plot carries the name of its file; a request takes the
//   oldest plot of its own file's name and leaves the others listed, so a
//   drawing that arrived late is never handed to the next request. An empty
//   path takes the oldest plot whatever its file.
// - A translation that fails (a plot the parser refused, a failed load, a
//   split that ended early such as a pen outside 0 .. 8) answers 0 with the
//   reason traced, never a partial or empty drawing as a good one.
// - Work areas: the first adapter holds an flock on ".zr_drawconv.lock" in
//   the work folder (DrawConvWorkFolder()) and runs its road there, where
//   other programs may drop files. Every other adapter (another process, or
//   a second one in this process) runs its road in a private area
//   ".areas/<pid>-XXXXXX/" below it, locked by its own ".zr_drawconv.lock"
//   for its life and deleted with it; areas whose lock is free (their
//   process ended) are deleted by the next adapter that starts. So
//   processes reading at once all get their drawings. Clear takes over the
//   work folder once its owner has gone.
// - GetAllCurves and Clear take the adapter's lock, so Clear waits for a
//   running read and then stops and joins the old road before it builds the
//   new one.
#pragma once

#include <functional>
#include <string>

#include "basekit/containers/smartpointer.h"
#include "basekit/locks/mycriticalsection.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"
#include "drawconv/plt/pltfiletranslate.h"

class C_My2DFileTranslate_PltFile : public IC_My2DFileTranslate {
public:
    using SleepFn = std::function<void(int milliseconds)>;
    static constexpr int kPolls = 100;
    static constexpr int kPollMs = 100;

    // Takes the work folder's lock, else makes a private area, and builds
    // the road there.
    C_My2DFileTranslate_PltFile();
    // Stops and joins the road, deletes a private area, gives the locks back.
    ~C_My2DFileTranslate_PltFile() override;
    C_My2DFileTranslate_PltFile(const C_My2DFileTranslate_PltFile&) = delete;
    C_My2DFileTranslate_PltFile& operator=(const C_My2DFileTranslate_PltFile&) = delete;

    // 1 when a drawing was read (it may hold no curves); 0 for a DXF path, a
    // refused or failed copy, no plot of the file in time, a failed
    // translation or no work area. curves is emptied first.
    int GetAllCurves(CMyStringW path, CMyArray<t2DCurve>& curves, int option) override;
    // Replaces the road by a fresh one (waiting plots and dropped files go);
    // returns 1.
    int Clear() override;
    // Empty path: the number of plots waiting. Otherwise copies the file into
    // the work area and waits for its plot: 1 when it is listed, else 0.
    int CheckCurve(CMyStringW path);

    // Replaces the signalled wait by kPolls pauses of kPollMs (tests make
    // the wait instant or count it).
    void SetSleep(SleepFn sleep) { m_Sleep = std::move(sleep); }
    // True while this adapter holds the work folder.
    bool OwnsWorkFolder() const { return m_nLockFd >= 0; }
    // The folder its road runs on: the work folder or its private area.
    CMyStringW GetWorkFolder() const { return m_strFolder; }
    // Why the last GetAllCurves gave 0 (empty after a good one); read it on
    // the thread that made the call, after it returned.
    const std::string& LastFailure() const { return m_strLastFailure; }
    // The road (tests); null when no work area could be made.
    CPltFileTranslate* Translator() const { return m_pTranslate.GetPointer(); }

private:
    // Takes the work folder's flock when not held; true when held afterwards.
    bool TakeFolderLock();
    // Makes and locks a private area and points the road's folder at it.
    bool MakePrivateArea();
    // Deletes the private area (when there is one); the folder is the work
    // folder again.
    void DropPrivateArea();
    static void SweepPrivateAreas(const std::string& parent);
    void BuildTranslator();
    // Copies source to target (never replacing): 1, or 0.
    int CopyIntoFolder(const std::string& source, const std::string& target);
    int CheckCurveLocked(const CMyStringW& path);

    CMyStringW m_strWorkFolder;
    CMyStringW m_strFolder;
    std::string m_strArea;  // the private area, with its closing '/'
    int m_nAreaLockFd = -1;
    std::string m_strAreaFailure;
    CSmartPointer<CPltFileTranslate, 0> m_pTranslate;
    CMyCriticalSection m_Lock;
    int m_nLockFd = -1;
    SleepFn m_Sleep;
    // The source name of the file CheckCurve handed over (empty: any).
    CMyStringW m_strWaitName;
    std::string m_strLastFailure;
};
