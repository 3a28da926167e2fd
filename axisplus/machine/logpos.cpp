// Serialized form of the logged poses (the window's state file, key
// "m_gcLogPos").
#include "axisplus/machine/logpos.h"

// The three lists are skipped when PrePack_Struct does not return 1. The quoted names are the keys
// the serializer sees.
void CLogPos::PackStruct2Serializer(CStructSerializeMethod_Base& method) {
    PackGuardedStruct(method, "CLogPos::PackStruct2Serializer", *this, [&] {
        method.Pack_Var(u"gcPoint", gcPoint);
        method.Pack_Var(u"gcVector", gcVector);
        method.Pack_Var(u"gfAxisPos", gfAxisPos);
    });
}

// Each pose in gcPos runs its own guard while this group's level is still open.
void CLogPosGroup::PackStruct2Serializer(CStructSerializeMethod_Base& method) {
    PackGuardedStruct(method, "CLogPosGroup::PackStruct2Serializer", *this, [&] {
        method.Pack_Var(u"strName", strName);
        method.Pack_Var(u"gcPos", gcPos);
    });
}
