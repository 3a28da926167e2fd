// The body of the DXF callback fuzz target, shared with the replay test: the
// bytes are decoded into a sequence of reader callbacks with colours and
// values (NaN, infinities, huge and tiny numbers, declared counts that
// disagree with the points sent), then the final flush and the duplicate
// removal run. Returns "" when every invariant holds, else what broke: no
// report, curves of at least one point, every point finite, at most the
// drawing's point cap.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/dxf/dxffile.h"
#include "drawconv/dxf/dxffuzz_testhelper.h"

class DxfCallbackDecoder {
public:
    DxfCallbackDecoder(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int Count() {
        const uint8_t b = Byte();
        if (b == 255) return 1 << 30;
        if (b == 254) return -1;
        return b % 40;
    }
    double Value() {
        const uint8_t b = Byte();
        switch (b % 16) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 1e16;
        case 4: return 1e300;
        case 5: return 1e-300;
        case 6: return 0;
        case 7: return 0.004;
        case 8: {
            double v = 0;
            uint8_t raw[8];
            for (uint8_t& r : raw) r = Byte();
            std::memcpy(&v, raw, sizeof v);
            return v;
        }
        default: return static_cast<int8_t>(Byte()) / 4.0;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline std::string RunDxfCallbackFuzzInput(const uint8_t* data, size_t size) {
    static C_My2DFileTranslate_DxfFile reader;
    DxfCallbackDecoder in(data, size);
    CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
    int result = 0;
    try {
        reader.BeginCallbacks();
        for (int step = 0; in.More() && step < 4096; ++step) {
            // Every value is decoded in a fixed order, so an input replays
            // alike with every compiler.
            const uint8_t op = in.Byte();
            const uint8_t colour = in.Byte();
            DL_Attributes attributes;
            attributes.setColor(colour % 3 == 0 ? 256 : colour);
            reader.setAttributes(attributes);
            const int count = in.Count();
            const int flags = in.Byte();
            double v[7];
            for (double& x : v) x = in.Value();
            switch (op % 12) {
            case 0: reader.addPoint(DL_PointData(v[0], v[1], v[2])); break;
            case 1: reader.addLine(DL_LineData(v[0], v[1], 0, v[2], v[3], 0)); break;
            case 2: reader.addArc(DL_ArcData(v[0], v[1], 0, v[2], v[3], v[4])); break;
            case 3: reader.addCircle(DL_CircleData(v[0], v[1], 0, v[2])); break;
            case 4: reader.addEllipse(DL_EllipseData(v[0], v[1], 0, v[2], v[3], 0, v[4], v[5], v[6])); break;
            case 5: reader.addPolyline(DL_PolylineData(count, 0, 0, flags)); break;
            case 6: reader.addVertex(DL_VertexData(v[0], v[1], 0, 0)); break;
            case 7: reader.addVertex(DL_VertexData(v[0], v[1], 0, v[2])); break;
            case 8: reader.addSpline(DL_SplineData(3, 0, count, 0, 8)); break;
            case 9:
            case 10: reader.addControlPoint(DL_ControlPointData(v[0], v[1], 0, v[2])); break;
            default: reader.endSequence(); break;
            }
        }
        result = reader.FinishCallbacks(curves, in.Byte() % 2);
    } catch (const CMy_Assert_Exception&) {
        return "the assertion report was raised";
    }
    if (result == 0) return curves.GetSize() == 0 ? std::string() : "a refusal changed the caller's curves";
    return CheckDxfCurves(curves);
}
