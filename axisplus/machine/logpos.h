// Logged poses of the 3-D jog window: where the machine stood when the user
// logged it (the tool's Cartesian targets and the position of every profile
// axis), kept in named groups. The window stores its groups in its JSON state
// file; these records only list their members for the serializers.
#pragma once

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

// Lists a record of the jog window's state under the base-call guard: the
// record's counter is pushed before its members, so a nested record or a
// member listing that leaves the counter raised is caught by this record's
// check too (assertion report), not only by its base part. Nothing is
// listed when the serializer does not enter the structure.
template <class F>
void PackGuardedStruct(CStructSerializeMethod_Base& method, const char* name, CStructSerialize_Base& record,
                       F&& members) {
    if (method.PrePack_Struct(name) != 1) return;
    method.PushPackLevel();
    members();
    method.RaisePackLevel();
    record.CStructSerialize_Base::PackStruct2Serializer(method);
    method.LowerPackLevel();
    method.CheckAndPopPackLevel();
    method.PostPack_Struct(nullptr);
}

// One pose. The window keeps one point per point-kind output and one vector
// per vector-kind output of the inverse-kinematics transform at capture
// time, and one position per profile axis; the record does not check that.
class CLogPos : public CStructSerialize_Base {
public:
    CMyArray<CMyPoint<3>> gcPoint;    // tool target points, world coordinates, in output order
    CMyArray<CMyVector<3>> gcVector;  // tool target vectors, in output order
    CMyArray<double> gfAxisPos;       // every profile axis, in profile order, user units

    // Lists "gcPoint", "gcVector", "gfAxisPos" under the base-call guard; a
    // counter left raised inside the listing is the program's own error
    // (assertion report).
    void PackStruct2Serializer(CStructSerializeMethod_Base& method) override;
};

// A named list of poses, in the order the user added or inserted them.
class CLogPosGroup : public CStructSerialize_Base {
public:
    CMyStringW strName;        // shown in the group list
    CMyArray<CLogPos> gcPos;   // owned poses

    // Lists "strName", "gcPos" under the base-call guard.
    void PackStruct2Serializer(CStructSerializeMethod_Base& method) override;
};
