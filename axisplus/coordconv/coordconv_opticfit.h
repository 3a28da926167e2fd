// The steps of the optic-centre calibration that every conversion chain
// shares: the tool frame of the viewing direction, the least-squares fit of
// the target point and the viewing distances, and the convertor's search
// run on a forked thread under cConvertorLock with its angle test, and the
// process-wide cache of calibrated chains. Each chain supplies its own
// per-pose frames, controller load, cache key and texts.
#pragma once

#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;

namespace coordconv_optic {

// The viewing direction w (a nearly zero one becomes (1, 1, 1) and is
// written back), then u = w x p and v = w x u normalised, p the first of
// (1, 0, 0), (1, 1, 0), (1, 1, 1) not nearly parallel to w.
void ToolFrame(CMyVector<3>& w, CMyVector<3>& u, CMyVector<3>& v);

// One pose of the fit: the tool origin and the images of u, v and w.
struct tFitPose {
    CMyPoint<3> origin;
    CMyVector<3> u, v, w;
};

// The fitted quantities of one calibration.
struct tFitResult {
    CMyPoint<3> target;         // the target point in the machine's space
    CMyPoint<3> offsetPoint;    // -(the optical axis' point at the mean distance), tool frame
    double fMaxAbsError = 0.0;  // largest residual of the fit
    CMyArray<double> distanceErrors;  // per pose: its distance minus the mean
};

// Writes the fit into a calibration result r (a chain's
// tCalTargetPoint_Export): the target point, the offset point, the largest
// residual and the distance errors.
template <class Result>
void TakeFit(const tFitResult& fit, Result& r) {
    r.fMaxAbsError = fit.fMaxAbsError;
    r.cTargetPoint = fit.target;
    r.cModifyOrgTargetPoint = fit.offsetPoint;
    r.gfViewDistanceError = fit.distanceErrors;
}

// Solves X - a u_j - b v_j - t_j w_j = O_j for X, a, b and every t_j by least
// squares, then the mean distance. Returns D, the largest |t_j - mean|.
double SolveFit(const CMyArray<tFitPose>& poses, const CMyVector<3>& u, const CMyVector<3>& v,
                const CMyVector<3>& w, tFitResult& out);

// The refinement's search on controller (chain and targets already loaded
// in conversionSlot): under cConvertorLock the pose rows go into outline
// slot 0 and the convertor's search runs on a forked thread while this
// thread waits. target, offsetPoint, vector and maxAbsError are updated;
// a vector that turned by more than 90 degrees is reversed. Returns 1 when
// the direction turned by at most 20 degrees, else 0. An exception of the
// search is raised here after the lock is released.
int RunSearch(DEZUvavevUzavurodu& controller, int conversionSlot, const CMyMatx& poses, CMyPoint<3>& target,
              CMyPoint<3>& offsetPoint, CMyVector<3>& vector, double& maxAbsError);

// At most this many cached chains; the oldest goes first.
inline constexpr int kMaxCachedChains = 21;

// The calibrated chains of one chain type, each with its poses
// (m_cMatx_ModifyTarget_OpticCenter) and its result
// (m_cResult_ModifyTarget_OpticCenter), kept in the auto-saved variable
// store under one name and signature. Every member call holds the lock.
template <class Chain>
struct tChainCache {
    CMyArray<Chain> chains;
    CMyCriticalSection lock;
    bool loaded = false;

    // Reads the store on the first call; then the result of the first chain
    // for which same(entry) holds goes to result. 1 found, 0 not.
    template <class Same, class Result>
    int Find(const WCHAR* name, const WCHAR* sig, Same&& same, Result& result) {
        CAutoLock<CMyCriticalSection> hold(&lock);
        if (!loaded) {
            CAutoSaveVar2File::SaveLoadCache(name, sig, 0, chains);
            loaded = true;
        }
        for (int i = 0; i < chains.GetSize(); ++i) {
            if (same(chains[i])) {
                result = chains[i].m_cResult_ModifyTarget_OpticCenter;
                return 1;
            }
        }
        return 0;
    }

    // Gives chain its result, appends a copy (the oldest dropped beyond
    // kMaxCachedChains) and saves the store.
    template <class Result>
    void Add(const WCHAR* name, const WCHAR* sig, Chain& chain, const Result& result) {
        CAutoLock<CMyCriticalSection> hold(&lock);
        while (chains.GetSize() >= kMaxCachedChains) chains.DelStartData();
        chain.m_cResult_ModifyTarget_OpticCenter = result;
        chains.Add(chain);
        CAutoSaveVar2File::SaveLoadCache(name, sig, 1, chains);
    }

    // Forgets the chains and the load (tests start a new "process").
    void Reset() {
        CAutoLock<CMyCriticalSection> hold(&lock);
        chains.SetArraySize(0);
        loaded = false;
    }
};

}  // namespace coordconv_optic
