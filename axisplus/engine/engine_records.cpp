// The records' member listings (labels and order of the feedback file) and
// the copyable trigger FIFO.
#include "axisplus/engine/engine_records.h"

#include <vector>

#include "axisplus/engine/trim_fit.h"

using R = ZR_VovoziVuzodoverExtend_Records;

namespace {

// Lists a record in its scope: its own members, then its base part (Base,
// the record's direct base) under the base-call guard.
template <class Base, class Record, class Members>
void PackRecord(CStructSerializeMethod_Base& m, const char* scope, Record& record, Members&& members) {
    if (m.PrePack_Struct(scope) != 1) return;
    members();
    m.PackBaseStruct<Base>(record);
    m.PostPack_Struct(nullptr);
}

}  // namespace

void R::tLimit_Prop::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tLimit_Prop::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"输入点", nInput);
                                          m.Pack_Var(u"反相", bInverted);
                                      });
}

void R::tAxis_Trig::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Trig::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"模式", nMode);
                                          m.Pack_Var(u"初始触发位置", fFirstPos);
                                          m.Pack_Var(u"增量距离", fIncrement);
                                          m.Pack_Var(u"触发数量", nCount);
                                          m.Pack_Var(u"触发目标", nTarget);
                                          m.Pack_Var(u"触发动作", nAction);
                                      });
}

void R::tAxis_Trim::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Trim::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"输入轴", nInputAxis);
                                          m.Pack_Var(u"耦合轴", nCoupledAxis);
                                          m.Pack_Var(u"输出轴", nOutputAxis);
                                          m.Pack_Var(u"输入轴位置", gfInputPos);
                                          m.Pack_Var(u"耦合轴位置", gfCoupledPos);
                                          m.Pack_Var(u"输出轴位置", gfOutputPos);
                                          // The orders matter only with taught points;
                                          // a trim without points keeps its orders.
                                          if (gfOutputPos.GetSize() > 0) {
                                              m.Pack_Var(u"输入轴阶数", nInputOrder, u"输入轴阶数");
                                              m.Pack_Var(u"耦合轴阶数", nCoupledOrder, u"耦合轴阶数");
                                          }
                                      });
    // The derived lists are never stored: a load with taught points rebuilds
    // them. A damaged trim is cleared and traced with its key path, so the
    // rest of the file still loads.
    if (m.BeSerialize() == 0 && gfOutputPos.GetSize() > 0) {
        const CMyStringW path = m.GetKeyPath();
        Polynomial2DimFit(&path);
    }
}

double R::tAxis_Trim::Polynomial2DimFit(const CMyStringW* pLoadKeyPath) {
    return Axis_Trim_Polynomial2DimFit(*this, nInputOrder, nCoupledOrder, gfInputPos, gfCoupledPos, gfOutputPos,
                                       gfCoef, gfCentre, gfScale, gfMin, gfMax, pLoadKeyPath);
}

void R::tAxis_Prop::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"跟随主动轴", nFollowMaster);
                                          m.Pack_Var(u"反馈主动轴", bFeedbackToMaster);
                                          m.Pack_Var(u"负限位输入", gcNegLimit);
                                          m.Pack_Var(u"正限位输入", gcPosLimit);
                                          m.Pack_Var(u"急停输入", gcStopInput);
                                          m.Pack_Var(u"触发输出", gcTrig);
                                          m.Pack_Var(u"标定", cTrim);
                                          m.Pack_Var(u"从轴负限位", fSlaveNegLimit);
                                          m.Pack_Var(u"从轴正限位", fSlavePosLimit);
                                          m.Pack_Var(u"主轴负限位", fMasterNegLimit);
                                          m.Pack_Var(u"主轴正限位", fMasterPosLimit);
                                          m.Pack_Var(u"延迟秒", fDelaySec);
                                      });
}

void R::tIoOut_Prop::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tIoOut_Prop::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"时间通道", nTimeChannel);
                                          m.Pack_Var(u"下降沿通道", nFallChannel);
                                          m.Pack_Var(u"上升沿通道", nRiseChannel);
                                          m.Pack_Var(u"同步时间", fSyncTime);
                                      });
}

void R::tDataIn_Config::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(
        m, "ZR_VovoziVuzodoverExtend_Client_Internal::tDataIn_Config::PackStruct2Serializer", *this, [&] {
            m.Pack_Var(u"ID", nID);
            m.Pack_Var(u"寄存器", nReg);
            m.Pack_Var(u"计数器", nCounter);
        });
}

void R::tEncoder_Value::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<tDataIn_Config>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tEncoder_Value::PackStruct2Serializer",
                               *this, [&] {
                                   // Informative in the file: a load reads it into
                                   // the copy and leaves the baseline alone, which
                                   // only the trigger exchange takes.
                                   int base = nTrigFifoBase;
                                   m.Pack_Var(u"触发输出总缓存", base);
                               });
}

void R::tHandWheel::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<tDataIn_Config>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tHandWheel::PackStruct2Serializer",
                               *this, [&] {
                                   m.Pack_Var(u"绑定轴ID", nBoundAxis);
                                   m.Pack_Var(u"比例", fRatio);
                                   m.Pack_Var(u"速度", fVel);
                                   m.Pack_Var(u"加速度", fAcc);
                                   m.Pack_Var(u"加加速度", fJerk);
                                   m.Pack_Var(u"最小位置", fMinPos);
                                   m.Pack_Var(u"最大位置", fMaxPos);
                               });
}

void R::tController_Prop::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    // The register tables live in memory only: the file holds the
    // properties record's keys, in that record's scope.
    PackRecord<ZR_Controller_Extend_Cmd::tController_Prop>(
        m, "ZR_VovoziVuzodoverExtend_Client_Internal::tController_Prop::PackStruct2Serializer", *this, [] {});
}

void R::tControl_UserConfig::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(
        m, "ZR_VovoziVuzodoverExtend_Client_Internal::tControl_UserConfig::PackStruct2Serializer", *this, [&] {
            m.Pack_Var(u"记录轨迹文件", bRecordTrajectory);
            m.Pack_Var(u"显示附加窗口", bShowExtraWindow);
        });
}

void R::tStop_Var::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(m, "ZR_VovoziVuzodoverExtend_Client_Internal::tStop_Var::PackStruct2Serializer",
                                      *this, [&] {
                                          m.Pack_Var(u"线程ID", gnThread);
                                          m.Pack_Var(u"轴ID", gnAxis);
                                          m.Pack_Var(u"输出点ID", gnOutput);
                                          m.Pack_Var(u"输出点状态", gnOutLevel);
                                      });
}

void R::CWriteDeviceReg::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(
        m, "ZR_VovoziVuzodoverExtend_Client_Internal::CWriteDeviceReg::PackStruct2Serializer", *this,
        [&] { m.Pack_Var(u"寄存器", gbImage); });
}

void R::tControl_Config::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackRecord<CStructSerialize_Base>(
        m, "ZR_VovoziVuzodoverExtend_Client_Internal::tControl_Config::PackStruct2Serializer", *this, [&] {
            m.Pack_Var(u"用户配置", cUserConfig);
            m.Pack_Var(u"关闭记录", bRecordOff);
            m.Pack_Var(u"控制器属性", cProp);
            m.Pack_Var(u"输入点急停", gcAllStop);
            m.Pack_Var(u"轴配置", gcAxis);
            m.Pack_Var(u"输出点配置", gcIoOut);
            m.Pack_Var(u"编码器", gcEncoder);
            m.Pack_Var(u"手轮", gcHandWheel);
            m.Pack_Var(u"客户端断连动作", cStopVar);
        });
}

// ---- the trigger FIFO ----

CMyArray<R::tTrigOutData> R::tTrigOutFifo::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    CMyArray<tTrigOutData> all;
    const int n = m_cFifo.GetFifoLen();
    if (n == 0) return all;
    all.SetArraySize(n);
    // The FIFO gives its elements only by taking them: take all, put all
    // back in the same order. The mutex keeps other copies out meanwhile.
    m_cFifo.GetDataBatch(all.GetData(), n);
    m_cFifo.AppendDataBatch(all.GetData(), n);
    return all;
}

void R::tTrigOutFifo::Append(const tTrigOutData& d) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_cFifo.AppendData(d, 1);
}

void R::tTrigOutFifo::AppendBatch(const tTrigOutData* d, int n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> hold(m_lock);
    ReserveLocked(n);
    m_cFifo.AppendDataBatch(d, n);
}

void R::tTrigOutFifo::ReserveLocked(int n) {
    const int len = m_cFifo.GetFifoLen();
    if (m_cFifo.GetFifoSize() == 0 || m_cFifo.GetFifoEmptyLen() < n) m_cFifo.ReallocateFifo(2 * (len + n) + 1);
}

int R::tTrigOutFifo::Take(tTrigOutData& d) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cFifo.GetData(d);
}

int R::tTrigOutFifo::GetCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cFifo.GetFifoLen();
}

void R::tTrigOutFifo::CopyFrom(const tTrigOutFifo& other) {
    const CMyArray<tTrigOutData> all = other.Snapshot();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_cFifo.GetFifoSize() != 0) m_cFifo.ClearFifo();
    const int n = all.GetSize();
    if (n == 0) return;
    if (m_cFifo.GetFifoSize() == 0 || m_cFifo.GetFifoEmptyLen() < n) m_cFifo.ReallocateFifo(n + 1);
    m_cFifo.AppendDataBatch(all.GetData(), n);
}
