// The extension engine's records: everything the engine knows about the
// machine (axes, outputs, data inputs, encoders, handwheels, the all-stop
// inputs and the disconnect action), its run-state counters and per-thread
// tables, and the PC mirrors of axes and outputs that the worker refreshes.
//
// The records are nested types of ZR_VovoziVuzodoverExtend_Records, the base
// of the engine class, so they are named through the engine
// (ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop) while this header
// stays independent of the class. `tControl_Config` holds all the
// configuration records and is the content of the engine's feedback file; the
// records that are written list their members with PackStruct2Serializer
// under the labels of the file (docs/arch/axisplus-engine.md, "Records").
//
// Copies are deep (every list is a CMyArray that copies its elements), so a
// copy taken under the engine's read lock stays usable after the lock is
// released. The records have no locks of their own; the mirror records
// (tAxis_State, tIoOut_State) hold relaxed atomics so that getters may read
// them without the engine lock while the worker writes them.
#pragma once

#include <atomic>
#include <limits>
#include <mutex>

#include "axisplus/engine/reg_alloc.h"
#include "axisplus/engine/ringcnt.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/myfifo.h"
#include "basekit/serialize/structserialize.h"

class ZR_VovoziVuzodoverExtend_Records {
public:
    // A value read by other threads without a lock while one writer changes
    // it: every load and store is a relaxed atomic. Copying loads the source
    // and stores it, so a record of such fields copies field by field.
    template <class T>
    class tRelaxed {
    public:
        tRelaxed(T value = T()) : m_value(value) {}
        tRelaxed(const tRelaxed& other) : m_value(other.Get()) {}
        tRelaxed& operator=(const tRelaxed& other) {
            Set(other.Get());
            return *this;
        }
        tRelaxed& operator=(T value) {
            Set(value);
            return *this;
        }
        operator T() const { return Get(); }
        T Get() const { return m_value.load(std::memory_order_relaxed); }
        void Set(T value) { m_value.store(value, std::memory_order_relaxed); }
        // For a field that some thread claims without the writers' lock: one
        // compare-and-swap from expected to value (acquire when it holds);
        // false, with expected set to what the field held, otherwise.
        bool CompareSet(T& expected, T value) {
            return m_value.compare_exchange_strong(expected, value, std::memory_order_acquire, std::memory_order_relaxed);
        }

    private:
        std::atomic<T> m_value;
    };

    // One limit, stop or emergency-stop input.
    class tLimit_Prop : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        // Equal when both the input point and the inverted flag are equal.
        bool operator==(const tLimit_Prop& other) const {
            return nInput == other.nInput && bInverted == other.bInverted;
        }

        int nInput = -1;    // input point number of the controller
        int bInverted = 0;  // 0 or 1: how the loop program reads the input
    };

    // One position trigger of an axis: a series of precise-output actions at
    // equally spaced positions. The creating service sets mode, positions,
    // action and target; they are 0 until then (also in a record a load
    // creates from a file that lacks some keys).
    class tAxis_Trig : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int nMode = 0;           // 0: fire while rising through the position; 1: while falling
        double fFirstPos = 0.0;  // first trigger position
        double fIncrement = 0.0; // added after each trigger
        int nCount = 0;          // number of triggers
        int nAction = 0;         // 0: output to 0; 1: output to 1; 2: toggle
        int nTarget = 0;         // precise-trigger output point
        int nReg_NextPos = -1;   // register with the current trigger position
        int nReg_Remain = -1;    // register with the triggers still to fire; -1 none
        int nRemainMirror = 0;   // the remaining register as last read back by the worker
        int nEmitCount = 0;      // set to 1 when a loop generation emits the record
    };

    // The two-dimensional trim of an axis: taught points and the polynomial
    // fitted to them. The derived lists are never stored; empty coefficients
    // mean that the axis has no trim. The three position lists have one
    // entry per taught point.
    class tAxis_Trim : public CStructSerialize_Base {
    public:
        // Loading a trim with taught points refits it, so the derived lists
        // are rebuilt on every load.
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        // Fits the polynomial to the taught points and fills the five derived
        // lists (trim_fit.h); the largest residual, 0.0 when nothing was
        // fitted. pLoadKeyPath: the key path of the record being loaded,
        // where a damaged trim is cleared and traced instead of reported.
        double Polynomial2DimFit(const CMyStringW* pLoadKeyPath = nullptr);

        int nInputOrder = 4;    // highest power of the input-axis variable
        int nCoupledOrder = 2;  // highest power of the coupled-axis variable
        int nInputAxis = -1;
        int nCoupledAxis = -1;
        int nOutputAxis = -1;
        CMyArray<double> gfInputPos;    // ideal position of each point
        CMyArray<double> gfCoupledPos;  // coupled-axis position of each point
        CMyArray<double> gfOutputPos;   // measured position of each point
        CMyArray<double> gfCoef;        // (input order + 1) x (coupled order + 1)
        CMyArray<double> gfCentre;      // 2 entries, subtracted from the variables
        CMyArray<double> gfScale;       // 2 entries, multiply the centred variables
        CMyArray<double> gfMin;         // 2 entries: smallest taught input and coupled position
        CMyArray<double> gfMax;         // 2 entries: largest taught input and coupled position
        int nReg_InputHold = -1;        // state registers of the loop section
        int nReg_CoupledHold = -1;
        int nReg_Offset = -1;
        int nReg_Previous = -1;
    };

    // Everything the engine keeps per axis; one per axis of the controller.
    class tAxis_Prop : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int nFollowMaster = -1;  // master axis that this axis follows; -1: not bound
        int bFeedbackToMaster = 0;
        CMyArray<tLimit_Prop> gcNegLimit;
        CMyArray<tLimit_Prop> gcPosLimit;
        CMyArray<tLimit_Prop> gcStopInput;
        CMyArray<tAxis_Trig> gcTrig;
        tAxis_Trim cTrim;
        double fSlaveNegLimit = -std::numeric_limits<double>::infinity();
        double fSlavePosLimit = std::numeric_limits<double>::infinity();
        double fMasterNegLimit = -std::numeric_limits<double>::infinity();
        double fMasterPosLimit = std::numeric_limits<double>::infinity();
        double fDelaySec = 0.0;  // position delay behind the master, >= 0
        int nDelayResource = -1; // controller delay buffer of this axis
        int nAxis = -1;          // the axis's own index
        // The loop registers, one of each kind per axis, taken when the
        // controller properties are read.
        int nReg_Mapped = -1;
        int nReg_JointThread = -1;
        int nReg_MoveCounter = -1;
        int nReg_PrevPos = -1;
        int nReg_Pos = -1;
        int nReg_Vel = -1;
        int nReg_Acc = -1;
        int nReg_Reserved = -1;  // taken with the others, not read by the loop
        int nReg_EndPos = -1;
        int nReg_RunState = -1;
        int nReg_Paused = -1;
        int nReg_MasterLimitNeg = -1;
        int nReg_MasterLimitPos = -1;
        int nReg_SlaveLimitNeg = -1;
        int nReg_SlaveLimitPos = -1;
        int nReg_SensorCntNeg = -1;
        int nReg_SensorCntPos = -1;
        int nReg_CoordOffset = -1;
        int nReg_MasterLimitOut = -1;
        int nReg_SlaveLimitOut = -1;
        int nReg_DelayedTarget = -1;
        int nReg_BindStarted = -1;
        int nReg_BindOffset = -1;
        int nReg_TrigCounter = -1;
    };

    // One output point, in particular a precise-trigger output.
    class tIoOut_Prop : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int nCanID = -1;
        int nChannel = -1;
        int nOutIndex = -1;  // output index within the channel
        int bPrecise = 0;    // 1 when set up as a precise-trigger output
        int nTimeChannel = -1;
        int nFallChannel = -1;
        int nRiseChannel = -1;
        int nTimeDataID = -1;  // output-data ids of the three channels
        int nFallDataID = -1;
        int nRiseDataID = -1;
        int gnObjectID[2] = {-1, -1};
        int bInitialised = 0;  // 1 after the initialisation program ran
        int gnReg[5] = {-1, -1, -1, -1, -1};
        double fSyncTime = 0.0;  // lead time of the precise output in seconds
    };

    // A data input of a device mapped into the controller.
    class tDataIn_Config : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int nKey = -1;      // CAN id x 256 + channel
        int nID = -1;       // input-data id, from 1000 upward
        int nReg = -1;      // register that receives the newest value
        int nCounter = -1;  // register that counts the values received
    };

    // One encoder trigger point as the encoder device takes it: bytes 0-7
    // the compare count, bytes 8-11 the select, mode and width fields,
    // bytes 12-15 zero.
    struct tTrigOutData {
        double fCompare = 0.0;
        unsigned char gbField[8] = {};
    };
    static_assert(sizeof(tTrigOutData) == 16, "the device's trigger record");

    // A FIFO of trigger points that copies element by element (CMyFifo itself
    // refuses copies: two owners of one ring). The copy drains the source and
    // appends everything back in order, under the source's own mutex, so two
    // readers copying one record at once never see it half drained.
    class tTrigOutFifo {
    public:
        tTrigOutFifo() = default;
        // The FIFO raises only for an open in-place access, which this
        // wrapper never opens.
        ~tTrigOutFifo() noexcept = default;
        tTrigOutFifo(const tTrigOutFifo& other) { CopyFrom(other); }
        tTrigOutFifo& operator=(const tTrigOutFifo& other) {
            if (this != &other) CopyFrom(other);
            return *this;
        }
        // The elements, oldest first (the FIFO is unchanged).
        CMyArray<tTrigOutData> Snapshot() const;
        // Appends one element, growing the ring when it is full.
        void Append(const tTrigOutData& d);
        // Appends n elements in order under one hold of the mutex; a ring too
        // small for them all grows once, to twice what it will hold plus one.
        void AppendBatch(const tTrigOutData* d, int n);
        // Appends n elements that fill writes straight into the ring, under
        // one hold of the mutex, with AppendBatch's growth:
        // fill(run, runCount, wrapped, wrappedCount) writes them in order
        // (see CMyFifo::FillDataBatch) and returns true to store them, false
        // to store nothing. Returns what fill returned (true for n <= 0).
        template <typename Fill>
        bool FillBatch(int n, Fill&& fill) {
            if (n <= 0) return true;
            std::lock_guard<std::mutex> hold(m_lock);
            ReserveLocked(n);
            return m_cFifo.FillDataBatch(n, fill);
        }
        // Takes the oldest element: 1, or 0 when empty.
        int Take(tTrigOutData& d);
        int GetCount() const;

    private:
        void CopyFrom(const tTrigOutFifo& other);
        // Under the mutex: room for n more elements; a ring too small grows
        // once, to twice what it will hold plus one.
        void ReserveLocked(int n);
        mutable std::mutex m_lock;
        mutable CMyFifo<tTrigOutData> m_cFifo;
    };

    // An encoder: the data-input part is the stream of its count.
    class tEncoder_Value : public tDataIn_Config {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int nCanID = -1;
        int nEncoder = -1;        // encoder on the device, 0 to 3
        int nFirstChannel = 20;   // data channel of encoder 0 on the device
        int nState = 0;           // 0: not initialised; 1 after the encoder's initialisation; 2 live
        // Extends the wrapping device count to a 64-bit position (no jump
        // limit, no hold).
        Orvik::C_ChangeCounterScale<unsigned int, unsigned long long> cCounter{false};
        long long nTrigValue = 0; // added to the extended count when read: the lower end of a circular range
        tDataIn_Config cTrigDataIn;  // second device stream of the encoder
        tTrigOutFifo cTrigQueue;     // trigger points queued on the PC
        // 0: in step with the device; -1: a reset of the device FIFO is
        // requested; above 0: the free count seen right after the reset,
        // while the device FIFO drains.
        int nTrigFifoSize = 0;
        int nTrigFifoBase = -1;      // the device trigger FIFO's capacity, learned by the exchange; -1 until learned
        tTrigOutFifo cTrigSent;      // points handed to the device and not yet consumed, oldest first
        int nExchangeState = 0;      // points with an output that the device has consumed (only grows)
        int gnTrigCount[2] = {0, 0};  // points without an output in cTrigQueue and in cTrigSent
        // Points handed to the device since the record was made (only grows;
        // not in the file): a wait for the first sent point cannot miss a
        // point the device consumed at once.
        long long nTrigSentTotal = 0;
    };

    // An analog input: written like its data-input part; the value is the
    // newest one the worker copied from the register (0.0 until the first poll).
    class tAnalogIn_Value : public tDataIn_Config {
    public:
        double fValue = 0.0;
    };

    // A handwheel: the data-input part is the stream of its count.
    class tHandWheel : public tDataIn_Config {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int bInitialised = 0;
        int nBoundAxis = -1;  // axis moved by the handwheel
        double fRatio = 0.0;  // axis distance per count; 0 disables the handwheel
        double fVel = 0.0;
        double fAcc = 0.0;
        double fJerk = 0.0;
        double fMinPos = -1e9;
        double fMaxPos = 1e9;
    };

    // One block of registers in one register bank, with its guards
    // (reg_alloc.h): the one block type of the engine.
    using tReg_Alloc = ::tReg_Alloc;

    // The controller properties as the engine keeps them: the properties
    // record plus the engine's register tables. Written as the properties
    // record alone.
    class tController_Prop : public ZR_Controller_Extend_Cmd::tController_Prop {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        // Connects to the local controller server and fills the properties
        // part (read once per process and cached); neither result is examined.
        void Load() { Load_Controller_Prop(*this); }

        // One entry per register handed out singly: 1 in use, 0 free.
        CMyArray<int> gnRegSlots;
        // Per register bank t (entry t + 2, so banks -2 and -1 have a row):
        // the blocks handed out, sorted by start.
        CMyArray<CMyArray<tReg_Alloc>> gcRegBlocks;
        int nReadBackStart = 0;  // first register the worker reads back on each poll
        int nReadBackEnd = 0;    // read-back start + 2 x controller threads
    };

    // User switches.
    class tControl_UserConfig : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        int bRecordTrajectory = 1;
        int bShowExtraWindow = 0;
    };

    // What the loop program does when the client's connection is lost: four
    // parallel lists, one entry per action.
    class tStop_Var : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        CMyArray<int> gnThread;    // controller threads to stop
        CMyArray<int> gnAxis;      // axes to stop
        CMyArray<int> gnOutput;    // output points to set
        CMyArray<int> gnOutLevel;  // level of each output in gnOutput
    };

    // The PC's image of one CAN device's register bytes, for masked writes:
    // byte n is the last value written to device register byte n.
    class CWriteDeviceReg : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        // The masked write of mask.GetSize() bytes at address through this
        // image (Write_Device_Reg_Masked): 1 written, 0 failed.
        int WriteReg(int nCanID, int nAddress, CMyArray<unsigned char> mask, CMyArray<unsigned char> value) {
            return Write_Device_Reg_Masked(gbImage, nCanID, nAddress, mask, value);
        }

        CMyArray<unsigned char> gbImage;
    };

    // The engine configuration, the content of the feedback file. Lists
    // indexed by an id grow to id + 1 entries when the id is first used.
    class tControl_Config : public CStructSerialize_Base {
    public:
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

        tControl_UserConfig cUserConfig;
        int bRecordOff = 0;  // set by each loop generation
        tController_Prop cProp;
        CMyArray<CWriteDeviceReg> gcDeviceReg;  // indexed by CAN id
        int nScanThread = -1;  // thread of the looping program; -1 until buffer sync starts
        CMyArray<tIoOut_Prop> gcIoOut;          // indexed by output point number
        CMyArray<tAxis_Prop> gcAxis;            // one per axis, in axis order
        int nNextDataInID = 1000;
        CMyArray<tDataIn_Config> gcDataIn;      // indexed by CAN id x 256 + channel
        CMyArray<int> gnOutputDataID;           // indexed by CAN id x 256 + channel; -1 none
        CMyArray<tEncoder_Value> gcEncoder;     // indexed by encoder data id
        CMyArray<tAnalogIn_Value> gcAnalogIn;   // indexed by analog input id
        CMyArray<tHandWheel> gcHandWheel;       // indexed by handwheel id
        CMyArray<tLimit_Prop> gcAllStop;        // inputs that stop all axes
        tStop_Var cStopVar;                     // the disconnect action
    };

    // The PC mirror of one axis, filled by the worker from the axis's loop
    // registers (doubles as read, ints truncated). Read without the lock.
    class tAxis_State {
    public:
        tRelaxed<int> nMoveCounter;
        tRelaxed<long long> nMoveNumber;  // the axis's last move, set by the move services
        tRelaxed<double> fPrevPos;
        tRelaxed<double> fPos;
        tRelaxed<double> fVel;
        tRelaxed<double> fAcc;
        tRelaxed<double> fEndPos;
        tRelaxed<double> fMasterLimitOut;
        tRelaxed<int> nRunState;
        tRelaxed<int> bMapped;
        tRelaxed<int> nJointThread;
        tRelaxed<int> bBindStarted;
        tRelaxed<int> nMasterLimitNeg;
        tRelaxed<int> nMasterLimitPos;
        tRelaxed<int> nSlaveLimitNeg;
        tRelaxed<int> nSlaveLimitPos;
        tRelaxed<int> nSensorCntNeg;
        tRelaxed<int> nSensorCntPos;
        tRelaxed<int> nTrigCounter;
    };

    // The PC mirror of one output: its level.
    class tIoOut_State {
    public:
        tRelaxed<int> nLevel;
    };

    // The engine's counters and per-thread tables. The per-thread lists get
    // one entry per controller thread when the properties are read.
    class tRuntime_State {
    public:
        int nDataInFifoSize = 1000;  // FIFO size given to every mapped data input
        int nNextOutputDataID = 1000;
        int nNextDelayResource = 0;
        int nNextObjectID = 0;
        int nIoStateCount = 5000;       // entries of the input and output state lists
        CMyArray<long long> gnInsTotal; // per thread: instructions booked (grows for ever: 64-bit)
        CMyArray<int> gnReg_BufLen;     // per thread: register with the remaining buffer length
        CMyArray<int> gnReg_Finished;   // per thread: register with the finished flag
        // per thread: instructions still to run; 0 marks a free thread. A
        // take claims a 0 with one compare-and-swap without the
        // instruction-count lock; every other writer holds that lock.
        CMyArray<tRelaxed<int>> gnPending;
        CMyArray<int> gnPendingSnapshot;
        // per thread: the estimate the worker's last read-back stored; a 0
        // there that the estimate no longer holds was claimed since
        CMyArray<int> gnPendingReadBack;
        CMyArray<int> gnInsLimit;       // per thread: limit watched by the worker
        int nInsMargin = 1000000;       // smallest limit a thread can be given
        CMyArray<int> gnBackJmpSize;    // per thread: back-jump window last set
        // 64-bit: sections taken for months pass the int range, and a wrapped
        // release value would lie below the waiting section's number, so its
        // gate would never open (exact in the registers' doubles far beyond
        // any run).
        long long nNextSectionNumber = 0;
        CMyArray<int> gnReg_Watchdog;   // per thread: register with the booked count
        // 10 per move. 64-bit: a busy machine passes 2^31 / 10 moves in a long
        // run, and the looping program tests the gate register modulo 10, so
        // the numbers must stay positive multiples of 10 (exact in the
        // registers' doubles far beyond any run).
        long long nNextMoveNumber = 10;
        CMyArray<int> gnMappedAxis;
        CMyArray<tAxis_State> gcAxisState;
        CMyArray<int> gnMappedInput;
        CMyArray<int> gnInputState;
        CMyArray<int> gnMappedOutput;
        CMyArray<tIoOut_State> gcOutputState;
    };
};
