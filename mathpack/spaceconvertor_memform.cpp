// The memory form of a conversion slot: two byte records of the flat record
// chain, A = the inverse-transform class blob, B = the calibration class
// blob (docs/arch/mathpack.md).
#include "mathpack/spaceconvertor.h"
#include "planning/core/rterror.h"
#include "planning/persist/classdatafiles.h"
#include "planning/persist/hashdata.h"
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
    const unsigned char* blob[2] = {nullptr, nullptr};
    int length[2] = {0, 0};
    for (int r = 0; r < 2; ++r) {
        unsigned char* p = nullptr;
        if (pack.GetStoreArray(p, length[r]) != 1) rtExplicitError(ZR_RT_HERE);
        blob[r] = p;
    }
    unsigned char* extra = nullptr;
    int extraCount = 0;
    if (pack.GetStoreArray(extra, extraCount) != 0) rtExplicitError(ZR_RT_HERE);  // exactly two records

    // Both records are loaded aside; the slot changes only when both loaded.
    // This is the buffer-form load of the two class files, read straight
    // from the form's records (each bounded by its record) without copying
    // them into byte arrays first.
    CSerialAxisConnectInvertTransformData invert;
    CSerialAxisConnectCalibrationData calibration;
    {
        CHashData store;
        store.LoadFromMem(blob[0], length[0]);
        L_CSerialAxisConnectInvertTransformData_TS(NoState(), store, invert);
        store.Delete();
    }
    {
        CHashData store;
        store.LoadFromMem(blob[1], length[1]);
        L_CSerialAxisConnectCalibrationData_TS(NoState(), store, calibration);
        store.Delete();
    }
    m_InvertTransformData = std::move(invert);
    m_CalibrationData = std::move(calibration);
}
