// The rotate-vector exchange file's record as the exchange partner reads and
// writes it, for the tests of the editor's exchange and of its export.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

struct CExchangeFile : CStructSerialize_Base {
    CMyStringW strOutputPath;
    CMyArray<CMyArray<double>> gcPlane, gcTarget;
    CMyArray<double> gfVector, gfPoint;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("exchange")) {
            s.Pack_Var(u"输出文件路径", strOutputPath);
            s.Pack_Var("align_plane_pos", gcPlane);
            s.Pack_Var("align_target_pos", gcTarget);
            s.Pack_Var("rotate_vector", gfVector);
            s.Pack_Var("rotate_point", gfPoint);
            s.PackBaseStruct<CStructSerialize_Base>(*this);
            s.PostPack_Struct("exchange");
        }
    }
};
