// The DXF drawing reader and its pooled translator.
//
// C_My2DFileTranslate_DxfFile reads a DXF file through dxflib's callbacks:
// points, lines, arcs, circles and ellipses become curves at once; polylines
// and splines are collected as the pending element and become curves when
// the next drawing entity arrives or the file ends. Every curve carries the
// entity's colour number (256 by layer, 0 by block, 1 to 255) as its craft.
// Inserts, texts, layers, blocks, hatches and dimensions give no curves and
// leave a pending element open; entities of a block definition come once, at
// block coordinates.
//
// The reader reads the file's bytes itself and hands them to dxflib's stream
// parser, which never touches the process's locale. Before that the bytes are
// prepared: lines are cut to the 1,023 bytes the parser's line reader takes
// (a longer line would stall it), real numbers are written in a form that
// parses the same under any C++ global locale (digits and exponent, no
// decimal separator), and a declared vertex, control-point, knot or
// fit-point count that no file of this size can fill refuses the file before
// the parser allocates for it.
//
// A file is refused (GetAllCurves 0, one trace line, the caller's curves
// untouched) for a value that is not finite, a negative radius, an arc whose
// radius is too large to flatten, more than kMaxDrawingPoints points in all,
// or an exception inside the parser, and when it holds no section (group
// code 0 with the value SECTION): a file that is no DXF, such as a text file. Degenerate content is mended instead:
// a radius at or below the chord height gives 10 points, a radius of 0 the
// centre; a spline with fewer than two control points is skipped; a
// degenerate bulge segment becomes its straight segment; a vertex outside a
// polyline is ignored; an open polyline's trailing bulge is dropped.
//
// A reader object serves one call at a time; C_My2DFileTranslate_DxfFile2
// lends one from its pool to each call and may be used from any thread.
#pragma once

#include <dl_creationinterface.h>
#include <dl_dxf.h>

#include <functional>
#include <string>

#include "basekit/containers/mypool.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"
#include "platform/win/cstring.h"

// At most this many points in one drawing; a file asking for more is refused.
constexpr int kMaxDrawingPoints = 20000000;
// The longest line dxflib's stream line reader takes whole.
constexpr int kMaxDxfLineBytes = 1023;

class C_My2DFileTranslate_DxfFile : public DL_CreationInterface {
public:
    // Reads the whole file at the path (UTF-8) into bytes; false when it
    // cannot be opened or read.
    using ReadFileFn = std::function<bool(const std::string& path, std::string& bytes)>;
    using SleepFn = std::function<void(int milliseconds)>;

    C_My2DFileTranslate_DxfFile();
    ~C_My2DFileTranslate_DxfFile() override;
    C_My2DFileTranslate_DxfFile(const C_My2DFileTranslate_DxfFile&) = delete;
    C_My2DFileTranslate_DxfFile& operator=(const C_My2DFileTranslate_DxfFile&) = delete;

    // Reads the file into curves (the caller's content replaced): the path is
    // made absolute, the file is copied to "<work folder>/old/<name>", then
    // read (up to 100 attempts to open it, 100 ms apart). option 1 multiplies
    // every coordinate by 25.4. Repeated curves are removed. 1 when read;
    // 0 when the copy or the open fails or the file is refused.
    int GetAllCurves(CMyStringW file, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves, int option);
    // The parsing path of GetAllCurves on bytes already read: no copy, no
    // file. Same results and same refusals.
    int ReadBytes(const std::string& bytes, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves, int option);

    // The two ends of a read around the callbacks, for a caller that drives
    // the callbacks itself: BeginCallbacks clears every state of a read;
    // FinishCallbacks completes the pending element and, unless the content
    // was refused (0, curves untouched), gives the curves as ReadBytes does.
    void BeginCallbacks();
    int FinishCallbacks(CMyArray<IC_My2DFileTranslate::t2DCurve>& curves, int option);

    // Completes the pending element into the curves and resets the element.
    void FlushElement();
    void Flush_Polyline();
    void Flush_Spline();

    // Developer batch check: every "*.dxf" below the folder named by
    // ZR_DRAWCONV_DXF_TESTDIR (nothing when unset) is copied to its path
    // with ".zrdxf" appended, the copy read and deleted. path, when given,
    // receives the file being read. Returns 1.
    int test(CString* path);

    // Test seams: how the file is opened and read, and how the reader sleeps
    // between attempts. Empty functions restore the defaults.
    void SetFileSeams(ReadFileFn read, SleepFn sleep);

    // ---- dxflib callbacks ----
    void processCodeValuePair(unsigned int, const std::string&) override {}
    void endSection() override {}
    void addLayer(const DL_LayerData&) override {}
    void addLinetype(const DL_LinetypeData&) override {}
    void addLinetypeDash(double) override {}
    void addBlock(const DL_BlockData&) override {}
    void endBlock() override {}
    void addTextStyle(const DL_StyleData&) override {}
    void addPoint(const DL_PointData& data) override;
    void addLine(const DL_LineData& data) override;
    void addXLine(const DL_XLineData&) override {}
    void addRay(const DL_RayData&) override {}
    void addArc(const DL_ArcData& data) override;
    void addCircle(const DL_CircleData& data) override;
    void addEllipse(const DL_EllipseData& data) override;
    void addPolyline(const DL_PolylineData& data) override;
    void addVertex(const DL_VertexData& data) override;
    void addSpline(const DL_SplineData& data) override;
    void addControlPoint(const DL_ControlPointData& data) override;
    void addFitPoint(const DL_FitPointData&) override {}
    void addKnot(const DL_KnotData&) override {}
    void addInsert(const DL_InsertData& data) override;
    void addTrace(const DL_TraceData&) override {}
    void add3dFace(const DL_3dFaceData&) override {}
    void addSolid(const DL_SolidData&) override {}
    void addMText(const DL_MTextData& data) override;
    void addMTextChunk(const std::string&) override {}
    void addText(const DL_TextData& data) override;
    void addArcAlignedText(const DL_ArcAlignedTextData&) override {}
    void addAttribute(const DL_AttributeData&) override {}
    void addDimAlign(const DL_DimensionData&, const DL_DimAlignedData&) override {}
    void addDimLinear(const DL_DimensionData&, const DL_DimLinearData&) override {}
    void addDimRadial(const DL_DimensionData&, const DL_DimRadialData&) override {}
    void addDimDiametric(const DL_DimensionData&, const DL_DimDiametricData&) override {}
    void addDimAngular(const DL_DimensionData&, const DL_DimAngular2LData&) override {}
    void addDimAngular3P(const DL_DimensionData&, const DL_DimAngular3PData&) override {}
    void addDimOrdinate(const DL_DimensionData&, const DL_DimOrdinateData&) override {}
    void addLeader(const DL_LeaderData&) override {}
    void addLeaderVertex(const DL_LeaderVertexData&) override {}
    void addHatch(const DL_HatchData&) override {}
    void addImage(const DL_ImageData&) override {}
    void linkImage(const DL_ImageDefData&) override {}
    void addHatchLoop(const DL_HatchLoopData&) override {}
    void addHatchEdge(const DL_HatchEdgeData&) override {}
    void addXRecord(const std::string&) override {}
    void addXRecordString(int, const std::string&) override {}
    void addXRecordReal(int, double) override {}
    void addXRecordInt(int, int) override {}
    void addXRecordBool(int, bool) override {}
    void addXDataApp(const std::string&) override {}
    void addXDataString(int, const std::string&) override {}
    void addXDataReal(int, double) override {}
    void addXDataInt(int, int) override {}
    void addDictionary(const DL_DictionaryData&) override {}
    void addDictionaryEntry(const DL_DictionaryEntryData&) override {}
    void endEntity() override {}
    void addComment(const std::string&) override {}
    void setVariableVector(const std::string&, double, double, double, int) override {}
    void setVariableString(const std::string&, const std::string&, int) override {}
    void setVariableInt(const std::string&, int, int) override {}
    void setVariableDouble(const std::string&, double, int) override {}
    void endSequence() override {}

private:
    // Clears every state of a read (curves, pending element, refusal).
    void ResetRead();
    // Refuses the file: one trace line with the entity kind and the detail
    // (never throwing: the parser's refusal may be a lack of memory).
    void Refuse(const char* kind, const char* detail);
    void Refuse(const char* kind, const std::string& detail);
    // Adds a curve of the craft, counting its points against the cap.
    void AddCurve(int craft, CMyArray<CMyPoint<2>>& points);
    void AddBulgeSegment(const CMyPoint<2>& v0, const CMyPoint<2>& v1, double bulge);
    int ReadFileWithRetries(const std::string& path, std::string& bytes);

    DL_Dxf m_Dxf;
    CMyArray<IC_My2DFileTranslate::t2DCurve> m_Curves;
    int m_nElementType = 0;   // pending element: 0 none, 1 polyline, 3 spline
    int m_nElementCount = 0;  // the pending element's declared count
    int m_iCraft = 0;         // craft of the pending element's curves
    int m_nPolylineFlags = 0; // the pending polyline's flags; 0 for a spline
    CMyArray<CMyPoint<3>> m_PendingPoints;  // vertices or control points
    CMyArray<double> m_PendingBulges;       // the bulge of each pending vertex
    CMyStringW m_strCurFile;
    long long m_nPointTotal = 0;  // points of the current drawing
    bool m_bRefused = false;
    ReadFileFn m_ReadFile;
    SleepFn m_Sleep;
};

class C_My2DFileTranslate_DxfFile2 : public IC_My2DFileTranslate {
public:
    // Lends a reader from the pool for the call; any thread.
    int GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) override;
    // Nothing to drop; returns 1.
    int Clear() override { return 1; }
    // The readers the pool holds (tests).
    int GetReaderCount() { return m_ReaderPool.GetObjectCount(); }

private:
    class ReaderPool : public CMyPoolSimple<C_My2DFileTranslate_DxfFile> {
    public:
        int GetObjectCount() {
            Guard lock(m_hPoolMux);
            return m_cPoolData.GetSize();
        }
    };
    ReaderPool m_ReaderPool;
};

// Which groups of code 0 the prepared bytes hold (blanks around the code and
// the value allowed): a section's start (SECTION) and the file's end (EOF).
struct DxfGroupsSeen {
    bool section = false;
    bool end = false;
};

// Prepares DXF bytes for dxflib's stream parser (see the header comment).
// 1 with the prepared bytes in out; 0 with the reason in why when a declared
// count refuses the file. seen (may be null) gets the groups found on the way.
int PrepareDxfBytes(const std::string& in, std::string& out, std::string& why, DxfGroupsSeen* seen = nullptr);
