// Logged poses and their groups: JSON round trip, empty lists, and the
// base-call guard of the records.
#include <gtest/gtest.h>

#include "axisplus/machine/logpos.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Root record that puts the group list under one key, since Serialize takes a single record. It
// packs its base directly, so the guard checks exercised here belong to the groups and poses.
struct Groups : public CStructSerialize_Base {
    CMyArray<CLogPosGroup> g;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("Groups")) {
            s.Pack_Var(u"m_gcLogPos", g);
            s.PackBaseStruct<CStructSerialize_Base>(*this);
            s.PostPack_Struct(nullptr);
        }
    }
};

CLogPos Pose(std::initializer_list<CMyPoint<3>> pts, std::initializer_list<CMyVector<3>> vecs,
             std::initializer_list<double> axes) {
    CLogPos p;
    for (const auto& x : pts) p.gcPoint.Add(x);
    for (const auto& x : vecs) p.gcVector.Add(x);
    for (double a : axes) p.gfAxisPos.Add(a);
    return p;
}

// The size checks stop this helper before the loops could index past a shorter list. Values are
// compared exactly, not within a tolerance, because a round trip must not lose digits.
void ExpectSame(const CLogPos& a, const CLogPos& b) {
    ASSERT_EQ(a.gcPoint.GetSize(), b.gcPoint.GetSize());
    ASSERT_EQ(a.gcVector.GetSize(), b.gcVector.GetSize());
    ASSERT_EQ(a.gfAxisPos.GetSize(), b.gfAxisPos.GetSize());
    for (int i = 0; i < a.gcPoint.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.gcPoint[i].m_Val[k], b.gcPoint[i].m_Val[k]);
    for (int i = 0; i < a.gcVector.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.gcVector[i].m_Val[k], b.gcVector[i].m_Val[k]);
    for (int i = 0; i < a.gfAxisPos.GetSize(); ++i) EXPECT_EQ(a.gfAxisPos[i], b.gfAxisPos[i]);
}

// The data covers a non-ASCII name, a group without poses, poses lacking points or vectors, and
// numbers such as 1.0 / 3 and 1e-300 that suffer if digits or exponents are cut.
TEST(LogPos, GroupsReadBackExactlyInOrder) {
    Groups w;
    CLogPosGroup g1;
    g1.strName = u"上料位";
    g1.gcPos.Add(Pose({CMyPoint<3>(2, -0.125, 3.14159)}, {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 0.5, 0.8660254)},
                      {1.0 / 3, -7.25, 1e-300}));
    g1.gcPos.Add(Pose({}, {CMyVector<3>(0, 0, 1)}, {5}));  // no point-kind output
    CLogPosGroup empty;
    empty.strName = u"20261219-211500";
    CLogPosGroup g3;
    g3.strName = u"third";
    g3.gcPos.Add(Pose({CMyPoint<3>(1, 2, 3), CMyPoint<3>(4, 5, 6)}, {}, {}));
    w.g.Add(g1);
    w.g.Add(empty);
    w.g.Add(g3);

    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    CBuffer buf;
    ASSERT_EQ(json.Serialize(w, buf), 1);

    Groups r;
    r.g.SetArraySize(7);  // a read replaces the list
    ASSERT_NE(CStructSerializeMethod_Json().DeSerialize(r, buf), 0);
    // The seven preset entries must be gone: 3 is expected, not 10.
    ASSERT_EQ(r.g.GetSize(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::u16string(r.g[k].strName.GetBuffer()), std::u16string(w.g[k].strName.GetBuffer()));
        ASSERT_EQ(r.g[k].gcPos.GetSize(), w.g[k].gcPos.GetSize()) << k;
        for (int j = 0; j < r.g[k].gcPos.GetSize(); ++j) ExpectSame(r.g[k].gcPos[j], w.g[k].gcPos[j]);
    }
}

// A form that leaves the open record's counter raised when its first list
// starts: the pose's own check must catch it.
class RaisingJson : public CStructSerializeMethod_Json {
protected:
    // Raises the counter once with no matching LowerPackLevel. m_bDone keeps later lists from
    // raising it again.
    int OnBeginList(int& count, int kind) override {
        if (!m_bDone) {
            m_bDone = 1;
            RaisePackLevel();
        }
        return CStructSerializeMethod_Json::OnBeginList(count, kind);
    }
    int m_bDone = 0;
};

// For a lone pose the first list is gcPoint, so the raise happens inside the pose's own level.
TEST(LogPos, RaisedCounterRaisesTheReport) {
    CLogPos p = Pose({CMyPoint<3>(1, 2, 3)}, {}, {1});
    RaisingJson json;
    CBuffer buf;
    EXPECT_THROW(json.Serialize(p, buf), CMy_Assert_Exception);
    CLogPosGroup g;
    g.gcPos.Add(p);
    // A fresh serializer is needed because m_bDone stays set in the first one. Here the first list
    // is gcPos, so the raise falls in the group's level instead.
    RaisingJson json2;
    EXPECT_THROW(json2.Serialize(g, buf), CMy_Assert_Exception);
}

}  // namespace
