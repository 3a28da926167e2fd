#include "drawconv/my2dfiletranslate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/dxf/dxffile.h"
#include "drawconv/my2dfiletranslate_pltfile.h"
#include "drawconv/plt/pltfolder_testhelper.h"

namespace fs = std::filesystem;

namespace {

using CompositeTest = WorkFolderTest;

TEST_F(CompositeTest, OffersEachFileToThePltReaderFirstThenTheDxfReader) {
    C_My2DFileTranslate model;
    ASSERT_EQ(model.GetTranslatorCount(), 2);
    auto* plt = dynamic_cast<C_My2DFileTranslate_PltFile*>(model.GetTranslator(0));
    auto* dxf = dynamic_cast<C_My2DFileTranslate_DxfFile2*>(model.GetTranslator(1));
    ASSERT_NE(plt, nullptr);
    ASSERT_NE(dxf, nullptr);

    const std::string square = m_root + "/square.plt";
    std::ofstream(square, std::ios::binary) << "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";
    CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
    ASSERT_EQ(model.GetAllCurves(MyPathFromSystem(square.c_str()), curves, 0), 1);
    ExpectSquareMm(curves);
    EXPECT_EQ(dxf->GetReaderCount(), 0);  // the DXF reader was never asked

    const std::string drawing = std::string(DRAWCONV_TESTDATA) + "/dxf/arcs_r12.dxf";
    ASSERT_EQ(model.GetAllCurves(MyPathFromSystem(drawing.c_str()), curves, 0), 1);
    EXPECT_EQ(curves.GetSize(), 8);
    EXPECT_EQ(dxf->GetReaderCount(), 1);
    EXPECT_FALSE(fs::exists(m_work + "arcs_r12.dxf"));  // no copy into the drop folder
    EXPECT_TRUE(fs::exists(m_work + "old/arcs_r12.dxf"));  // the DXF reader's own backup

    // Clear replaces the PLT road and returns 1.
    // Clear replaces the PLT road (the new one deletes what waits in the
    // drop folder) and returns 1.
    EXPECT_EQ(model.Clear(), 1);
    EXPECT_NE(plt->Translator(), nullptr);
    EXPECT_THROW(model.CheckCurve(), CMy_Assert_Exception);
}

}  // namespace
