// The memory form of a conversion slot: two byte records of the flat record
// chain, A = the inverse-transform class blob, B = the calibration class
// blob (docs/arch/mathpack.md).
#include "axislink/mathpack/spaceconvertor.h"
#include "axislink/planning/core/rterror.h"
#include "axislink/planning/persist/classdatafiles.h"
#include "basekit/serialize/flatpack.h"

namespace {

// The class-data routines hand their work block only to the field-path key
// routine, which keeps no table in it: no planning state is set up per call
// (it would cost an 18 KB allocation on PulseHost's real-time thread).
ArcInterSpaceFrom3PointStackData* NoState() { return nullptr; }

}  // namespace

void SpaceAxisConversionStruct::SaveToMem(void*& pMemBuffer, int& nMemBufferCount) {
    const CEmxInt32 save(1, 1, {0}), buffer(1, 1, {0});
    CEmxBytes a, b;
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(NoState(), m_InvertTransformData, save, CEmxBytes(), buffer,
                                                            CEmxText(), a);
    SaveLoadClassData_CSerialAxisConnectCalibrationData(NoState(), m_CalibrationData, save, CEmxBytes(), buffer,
                                                        CEmxText(), b);
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreArray(a.Data(), a.Numel());
    pack.StoreArray(b.Data(), b.Numel());
    int len = 0;
    const void* chain = pack.GetStoreLinearArraysData(len);
    m_SaveBuffer.SetBuffer(chain, static_cast<ULONGLONG>(len));
    pMemBuffer = m_SaveBuffer.GetBuffer();
    nMemBufferCount = m_SaveBuffer.GetLogicalBufferSize();
}

void SpaceAxisConversionStruct::LoadFromMem(const void* pMemBuffer, int nMemBufferCount) {
    // The form arrives from clients: read within its length, record by record.
    if (pMemBuffer == nullptr || nMemBufferCount < 0) rtExplicitError(ZR_RT_HERE);
    CPackArray2FlatBufferDatas pack;
    pack.InitGetArray(pMemBuffer, nMemBufferCount);
    CEmxBytes blobs[2];
    for (CEmxBytes& blob : blobs) {
        unsigned char* p = nullptr;
        int n = 0;
        if (pack.GetStoreArray(p, n) != 1) rtExplicitError(ZR_RT_HERE);
        blob.Assign(1, n, p);
    }
    unsigned char* extra = nullptr;
    int extraCount = 0;
    if (pack.GetStoreArray(extra, extraCount) != 0) rtExplicitError(ZR_RT_HERE);  // exactly two records

    // Both records are loaded aside; the slot changes only when both loaded.
    const CEmxInt32 load(1, 1, {1}), buffer(1, 1, {0});
    CEmxBytes unused;
    CSerialAxisConnectInvertTransformData invert;
    CSerialAxisConnectCalibrationData calibration;
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(NoState(), invert, load, blobs[0], buffer, CEmxText(), unused);
    SaveLoadClassData_CSerialAxisConnectCalibrationData(NoState(), calibration, load, blobs[1], buffer, CEmxText(),
                                                        unused);
    m_InvertTransformData = std::move(invert);
    m_CalibrationData = std::move(calibration);
}
