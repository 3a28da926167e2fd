// The coordinate-conversion records of a curve. CCurve_Edit names them
// C_Conv (inverse kinematics over a conversion chain) and C_Conv_XYC (an
// X/Y pair and a rotary C axis); a curve holds at most one of them.
//
// Units: user = unit * ratio + offset per physical axis; unit axis k is user
// axis giPhy_Order[k] (empty order: identity). The working chain cConv is
// the given chain cConv_Org with the mechanical offset added once; a
// restore from either saved form rebuilds it that way (the serializer form
// keeps a saved working chain as read, since it already holds the offset).
#pragma once

#include "axisplus/coordconv/coordconv_extend.h"
#include "basekit/containers/myarray.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/serialize/structserialize.h"

class C_CoordConv_2User;

// One conversion-chain entry written as table rows: "类型", "绑定轴",
// "向量[0..2]", "点[0..2]" (the coordinate-vector list is not written).
class CCurveEdit_ConvRow : public C_CoordConv_Extend::tConv, public CAutoSave2Table {
public:
    CCurveEdit_ConvRow() = default;
    explicit CCurveEdit_ConvRow(const C_CoordConv_Extend::tConv& c) : C_CoordConv_Extend::tConv(c) {}
    CCurveEdit_ConvRow(const CCurveEdit_ConvRow&) = default;
    CCurveEdit_ConvRow& operator=(const CCurveEdit_ConvRow&) = default;
    ~CCurveEdit_ConvRow() override = default;

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;

    static CMyArray<CCurveEdit_ConvRow> FromList(const CMyArray<C_CoordConv_Extend::tConv>& list);
    static CMyArray<C_CoordConv_Extend::tConv> ToList(const CMyArray<CCurveEdit_ConvRow>& rows);
};

// The inverse-kinematics record.
class CCurveEdit_Conv : public CAutoSave2Table, public CStructSerialize_Base {
public:
    int nConfig = -1;                       // "构型"
    CMyArray<int> giVirtual_Axis;           // "虚拟轴"
    CMyArray<int> giPhysical_Axis;          // "物理轴"
    CMyArray<int> giPhy_Order;              // "物理轴排序"
    CMyArray<double> gfPhy_Ratio;           // "物理轴比例"
    CMyArray<double> gfPhy_Offset;          // "物理轴偏移"
    C_CoordConv_Extend cConv;               // working chain (holds the mechanical offset)
    C_CoordConv_Extend cConv_Org;           // given chain
    CMyArray<double> gfPhy_LimitMin;        // "物理轴负限"
    CMyArray<double> gfPhy_LimitMax;        // "物理轴正限"
    CMyArray<CMyArray<double>> gcModify_Target;  // "修正目标位置"
    CMyArray<double> gfMechine_Offset;      // "机械偏移": 3 per rotary axis, then 3 per point target
    CMyArray<CMyVector<3>> gcConv_Offset;   // triples last added to the rotary axes
    CMyArray<CMyVector<3>> gcTarget_Offset; // triples last added to the point targets
    CMyArray<int> giPhy_OrderInv;           // inverse of giPhy_Order (InitOrder)

    CCurveEdit_Conv() = default;
    CCurveEdit_Conv(const CCurveEdit_Conv&) = default;
    CCurveEdit_Conv& operator=(const CCurveEdit_Conv&) = default;
    ~CCurveEdit_Conv() override = default;

    // ---- units and order ----
    // flag 1 applies the offset. Length mismatches raise the report.
    CMyArray<double> UserAxisPos2Unit(CMyArray<double> p, int flag) const;
    CMyArray<double> UnitAxisPos2User(CMyArray<double> p, int flag) const;
    // Empty order -> identity; checks its length; builds giPhy_OrderInv.
    void InitOrder();

    // ---- kinematics ----
    // Tool vectors and point of user positions; sets the working chain's
    // position range from the limits. Returns 1.
    int Axis2Coord(CMyArray<double> p, CMyArray<CMyVector<3>>& vectors, CMyPoint<3>& point);
    // Axis positions (user) reaching point and vectors from the start p:
    // 1 solved; 0 and an empty result when not (no message).
    int Coord2Axis(CMyArray<double> p, CMyArray<CMyVector<3>> vectors, CMyPoint<3> point, CMyArray<double>& result);

    // ---- mechanical offset and user layer ----
    // Adds the mechanical offset in place to the working chain's rotary
    // axes and point targets (assumes they do not hold it yet).
    void Add_Conv_Offset();
    // Rebuilds the working chain from the given chain's axis and target
    // lists and adds the mechanical offset once.
    void Rebuild_Working_Chain();
    // Loads a user-level convertor from the record. When the working chain's
    // targets were corrected away from given chain plus offset, the user
    // layer takes the working chain's target points.
    void To_CoordConv_2User(C_CoordConv_2User& out) const;
    // 1, or the report when the other side converts differently.
    int CheckEqualize(C_CoordConv_2User& u);
    int CheckEqualize(CCurveEdit_Conv& other);

    // The physical axes when every id is virtual; else a box and empty.
    CMyArray<int> AxisIDMap(CMyArray<int> ids) const;

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // Loads the table; content the record cannot take (an order, scale
    // list or mechanical offset that does not fit the lists read) refuses
    // the whole table, traced, and leaves the record unchanged (0).
    int LoadTableBin(const CMyArray<char>& bytes, int bVerify);
    // The same from a file; 0 also when the file cannot be read.
    int LoadTableFile(const WCHAR* path, int bVerify);

    // 1 when the restore just read content the record cannot take; set by
    // the table hook and the serializer, cleared by the loads that check it.
    int m_nLoadRefused = 0;

private:
    // Load side of both saved forms: checks what was read and makes the
    // lists the given chain (the working chain rebuilt once), or keeps a
    // read working chain; refuses with a trace otherwise.
    bool AcceptRead(const CMyArray<CCurveEdit_ConvRow>& axes, const CMyArray<CCurveEdit_ConvRow>& targets,
                    const char16_t* form);
};

// The rotate-axis record.
class CCurveEdit_ConvXYC : public CAutoSave2Table, public CStructSerialize_Base {
public:
    int iBindAxis_X = -1;   // "X轴"
    int iBindAxis_Y = -1;   // "Y轴"
    int iBindAxis_C = -1;   // "C轴"
    double fOffset_X = 0.0; // "X偏移"
    double fScale_X = 1.0;  // "X比例"
    double fOffset_Y = 0.0; // "Y偏移"
    double fScale_Y = 1.0;  // "Y比例"
    double fOffset_C = 0.0; // "C偏移"
    double fScale_C = 0.0;  // "C比例"

    CCurveEdit_ConvXYC() = default;
    CCurveEdit_ConvXYC(const CCurveEdit_ConvXYC&) = default;
    CCurveEdit_ConvXYC& operator=(const CCurveEdit_ConvXYC&) = default;
    ~CCurveEdit_ConvXYC() override = default;

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
};
