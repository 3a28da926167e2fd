#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/drawing_testhelper.h"
#include "drawconv/my2dfiletranslate.h"
#include "platform/ui/uitest_sanitizers.h"  // once in this test program
#include "testsupport/scratchdir.h"

namespace {

constexpr unsigned kWhite = 0xffffff;
constexpr unsigned kRed = 0x0000ff;

struct Call {
    std::string op;
    std::vector<double> args;
    std::u16string text;
};

struct Recorder : IDrawBoardDcSink {
    std::vector<Call> calls;
    void OnDraw(const char* op, const std::vector<double>& args, const WCHAR* text) override {
        calls.push_back({op, args, text ? std::u16string(text) : std::u16string()});
    }
    std::vector<Call> Of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
};

// A 200 x 100 headless canvas, painted red first so that the preview's
// background shows, with a recorder of its drawing calls.
struct Canvas {
    CDrawBoardDc dc{200, 100};
    Recorder rec;
    Canvas() {
        dc.PainBackGround(kRed);
        dc.SetSink(&rec);
    }
    ~Canvas() { dc.SetSink(nullptr); }
    std::set<std::pair<int, int>> Not(unsigned colour) {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                ULONG c = 0;
                EXPECT_EQ(dc.GetPixel(x, y, c), 1);
                if (c != colour) out.insert({x, y});
            }
        return out;
    }
    bool BlackNear(int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                ULONG c = 1;
                if (dc.GetPixel(x + dx, y + dy, c) == 1 && c == 0) return true;
            }
        return false;
    }
    // Writes the picture into the canvas's scratch folder (or the kept pictures' folder).
    void Save(const char* name) { EXPECT_EQ(dc.SaveToPng(zrtest::PicturePath(scratch, name)), 1) << name; }
    zrtest::ScratchDir scratch{"zr_preview"};
};

void ExpectView(CDrawBoardDc& dc, float x, float y, float scale) {
    EXPECT_FLOAT_EQ(dc.GetDispOrgPoint().m_Val[0], x);
    EXPECT_FLOAT_EQ(dc.GetDispOrgPoint().m_Val[1], y);
    EXPECT_FLOAT_EQ(dc.GetDispScaleX(), scale);
    EXPECT_FLOAT_EQ(dc.GetDispScaleY(), scale);
}

TEST(Preview, FitsOnePointAndMarksIt) {
    const Drawing2D d = Draw({Curve(1, {{5, 5}})});
    for (const double scale : {0.0, 2.0}) {
        SCOPED_TRACE(scale);
        Canvas c;
        EXPECT_EQ(C_My2DFileTranslate::Draw2DC(d, c.dc, CMyArray<CMyPoint<2>>(), 0, 1, scale), 1);
        // s = min(200 / 1, 100 / 1) = 100; the view's origin is (5, -H / s - 5).
        const double s = scale == 0 ? 100 : scale;
        ExpectView(c.dc, 5, float(-100 / s - 5), float(s));
        // The dot keeps the radius 3 / 100 of the fitted scale.
        const std::vector<Call> dots = c.rec.Of("DrawEllipse");
        ASSERT_EQ(dots.size(), 1u);
        const std::vector<double> want = {4.97f, 4.97f, 5.03f, 5.03f, 0, 0, 0, 0};
        ASSERT_EQ(dots[0].args.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_FLOAT_EQ(float(dots[0].args[k]), float(want[k])) << k;
        if (scale == 0) {
            // The point sits on the lower left corner: what shows of its
            // circle is black and near that corner; the rest is white.
            const auto marked = c.Not(kWhite);
            EXPECT_FALSE(marked.empty());
            for (const auto& [x, y] : marked) {
                EXPECT_LE(x, 3);
                EXPECT_GE(y, 96);
                EXPECT_TRUE(c.BlackNear(x, y));
            }
            c.Save("preview_dot.png");
        }
    }
}

TEST(Preview, EmptyDrawingMarksAndShowPic) {
    {
        Canvas c;
        EXPECT_EQ(C_My2DFileTranslate::Draw2DC(Drawing2D(), c.dc, CMyArray<CMyPoint<2>>(), 1, 1, 0), 1);
        EXPECT_TRUE(c.Not(kWhite).empty());
        ExpectView(c.dc, 0, -1, 100);  // a finite view, as for a point at the origin
    }
    {
        Canvas c;
        CMyArray<CMyPoint<2>> marks;
        marks.Add(CMyPoint<2>(1, 1));
        EXPECT_THROW(C_My2DFileTranslate::Draw2DC(Draw({Curve(1, {{5, 5}})}), c.dc, marks, 0, 1, 0),
                     CMy_Assert_Exception);
        ExpectView(c.dc, 5, -6, 100);  // the view is set ...
        EXPECT_TRUE(c.Not(kRed).empty());  // ... the background is not painted
        EXPECT_TRUE(c.rec.calls.empty());
    }
    EXPECT_THROW(C_My2DFileTranslate::ShowPic(Drawing2D(), CMyStringW()), CMy_Assert_Exception);
}

TEST(Preview, DrawsCurvesAsBlackPolylinesWithTheirNumbers) {
    // Extent 0..9 x 0..4 (the two dots), so s = min(200 / 10, 100 / 5) = 20:
    // (x, y) is the pixel (20 x, 100 - 20 y).
    const Drawing2D d = Draw({Curve(3, {{1, 1}, {8, 1}, {8, 3}}), Curve(-1, {{2, 2}, {6, 2}}), Curve(7, {{0, 0}}),
                              Curve(7, {{9, 4}}), Curve(4, {})});
    Canvas lines;
    EXPECT_EQ(C_My2DFileTranslate::Draw2DC(d, lines.dc, CMyArray<CMyPoint<2>>(), 0, 0, 0), 1);
    ExpectView(lines.dc, 0, -5, 20);
    EXPECT_TRUE(lines.rec.Of("DrawEllipse").empty());
    EXPECT_TRUE(lines.rec.Of("Text").empty());
    // Pixels on the segments are black, one between them is white, and
    // nothing is drawn off the segments.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{90, 80}, {160, 60}, {80, 60}, {30, 80}, {150, 80}})
        EXPECT_TRUE(lines.BlackNear(x, y)) << x << "," << y;
    ULONG between = 0;
    ASSERT_EQ(lines.dc.GetPixel(90, 70, between), 1);
    EXPECT_EQ(between, kWhite);
    const auto drawn = lines.Not(kWhite);
    for (const auto& [x, y] : drawn) {
        const bool onA =
            (std::abs(y - 80) <= 1 && x >= 19 && x <= 161) || (std::abs(x - 160) <= 1 && y >= 39 && y <= 81);
        const bool onB = std::abs(y - 60) <= 1 && x >= 39 && x <= 121;
        EXPECT_TRUE(onA || onB) << x << "," << y;
    }

    Canvas numbered;
    EXPECT_EQ(C_My2DFileTranslate::Draw2DC(d, numbered.dc, CMyArray<CMyPoint<2>>(), 1, 0, 0), 1);
    std::vector<std::u16string> texts;
    for (const Call& call : numbered.rec.Of("Text")) texts.push_back(call.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"5", u"1", u"9", u"9"}));
    const std::vector<Call> first = numbered.rec.Of("Text");
    ASSERT_FALSE(first.empty());
    // The number stands upright with its top left corner on the curve's
    // first point (1, 1), the pixel (20, 80): it is written with y
    // downwards, where that point is (1, -1).
    EXPECT_FLOAT_EQ(float(first[0].args[0]), 1);
    EXPECT_FLOAT_EQ(float(first[0].args[1]), -1);
    int glyph = 0;
    for (const auto& [x, y] : numbered.Not(kWhite)) {
        if (drawn.count({x, y}) || x < 15 || x > 35 || y < 70 || y > 95) continue;
        ++glyph;
        EXPECT_GE(y, 80) << x << "," << y;
    }
    EXPECT_GT(glyph, 5);
    numbered.Save("preview_curves.png");
}

}  // namespace

namespace {

TEST(Preview, DrawingContentNeverStopsThePreview) {
    for (const Drawing2D& d : {Draw({Curve(1, {{-1e308, 0}, {1e308, 1}})}), Draw({Curve(1, {{NAN, 0}, {1, INFINITY}})}),
                               Draw({Curve(1, {{3, 3}}), Curve(2, {{NAN, NAN}})})}) {
        Canvas c;
        EXPECT_EQ(C_My2DFileTranslate::Draw2DC(d, c.dc, CMyArray<CMyPoint<2>>(), 1, 1, 0), 1);
        EXPECT_TRUE(c.Not(kRed).size() == 200u * 100u);  // the background was painted
    }
}

}  // namespace
