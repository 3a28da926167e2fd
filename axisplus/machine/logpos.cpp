// Serialized form of the logged poses (the window's state file, key
// "m_gcLogPos").
#include "axisplus/machine/logpos.h"

namespace {

// The members are listed inside the record's own guard level rather than
// through PackBaseStruct alone: a nested pose or a field listing that leaves
// the counter raised is then caught by this record's check as well.
template <class F>
void PackGuarded(CStructSerializeMethod_Base& method, const char* name, CStructSerialize_Base& base, F&& fields) {
    if (method.PrePack_Struct(name) != 1) return;
    method.PushPackLevel();
    fields();
    method.RaisePackLevel();
    base.CStructSerialize_Base::PackStruct2Serializer(method);
    method.LowerPackLevel();
    method.CheckAndPopPackLevel();
    method.PostPack_Struct(nullptr);
}

}  // namespace

void CLogPos::PackStruct2Serializer(CStructSerializeMethod_Base& method) {
    PackGuarded(method, "CLogPos::PackStruct2Serializer", *this, [&] {
        method.Pack_Var(u"gcPoint", gcPoint);
        method.Pack_Var(u"gcVector", gcVector);
        method.Pack_Var(u"gfAxisPos", gfAxisPos);
    });
}

void CLogPosGroup::PackStruct2Serializer(CStructSerializeMethod_Base& method) {
    PackGuarded(method, "CLogPosGroup::PackStruct2Serializer", *this, [&] {
        method.Pack_Var(u"strName", strName);
        method.Pack_Var(u"gcPos", gcPos);
    });
}
