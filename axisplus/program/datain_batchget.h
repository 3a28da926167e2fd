// CDataIn_BatchGet: many controller data inputs read with one looping
// program and one request.
//
// One looping program on a reader thread drains every registered data input
// each control cycle and appends each sample as a record of five doubles
// (marker, data input id, value, global receive order, local receive order)
// to one controller FIFO object. GatherData fetches that FIFO in one request
// and sorts the samples to the readers; each owner takes its own with
// Take_Data. Every change of the reader list regenerates the program: the new
// one is appended behind the running one, then the generation register is
// raised, which ends the running loop. All state is process-wide and guarded
// by one lock; every operation may be called from any PC thread.
#pragma once

#include "basekit/containers/myarray.h"

class CDataIn_BatchGet {
public:
    // The first value of every FIFO record: AxisLink's debug-dump access code.
    static constexpr double kRecordMarker = 31562407.0;
    static constexpr int kRecordSize = 5;
    // Back-jump instructions the loop program needs per reader.
    static constexpr int kBackJmpPerReader = 20;
    // Doubles fetched at most by one GatherData.
    static constexpr int kGatherCapacity = 10000;

    CDataIn_BatchGet() = default;
    // Checks the reader out; a failure there is traced, never raised.
    virtual ~CDataIn_BatchGet();
    CDataIn_BatchGet(const CDataIn_BatchGet&) = delete;
    CDataIn_BatchGet& operator=(const CDataIn_BatchGet&) = delete;

    // The reader thread and the FIFO object the samples go to.
    static void Init(int iThread, int nFifoResourceID);
    // Unregisters every reader (their samples are dropped), replaces the
    // running program by one that only waits, and forgets Init.
    static void Reset_All();
    // Registers the reader for a data input; the reader must not be
    // registered already and Init must have been done (else the report).
    int CheckIn(int nInputDataID);
    // Unregisters the reader; a reader that is not registered is left alone.
    int CheckOut();
    // Fetches the FIFO object and sorts its whole records to the readers (an
    // incomplete record waits for the next call). 0 when the FIFO read fails
    // (nothing changes) or when a record lacks the marker (the stream lost
    // its framing: the pending values are dropped and the cause traced).
    // Records of an input no reader has (a reader that just left) are
    // dropped with a trace line.
    static int GatherData();
    // Moves the samples gathered so far to the caller.
    int Take_Data(CMyArray<double>& fValues, CMyArray<unsigned long long>& nGlobalOrders,
                  CMyArray<unsigned long long>& nLocalOrders);

    int GetInputID() const { return m_nInputDataID; }
    // Test seams: the registered inputs in list order; the generation of the
    // program last emitted.
    static CMyArray<int> ReaderIDsForTest();
    static double GenerationForTest();

private:
    int m_nInputDataID = -1;
    CMyArray<double> m_fValues;
    CMyArray<unsigned long long> m_nGlobalOrders;
    CMyArray<unsigned long long> m_nLocalOrders;
};
