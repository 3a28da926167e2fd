// C_My2DFileTranslate: the drawing model of the exported interface. It owns
// the PLT reader (asked first) and the DXF reader (asked second) and offers
// every file to them in that order until one reads it. It keeps no state of
// its own: each reader guards itself (the PLT reader serialises its reads,
// the DXF reader lends each call a reader of its pool), so GetAllCurves runs
// on any number of threads at once.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"

class C_My2DFileTranslate : public IC_My2DFileTranslate {
public:
    // Builds the PLT reader and the DXF reader, then Clear().
    C_My2DFileTranslate();
    ~C_My2DFileTranslate() override = default;
    C_My2DFileTranslate(const C_My2DFileTranslate&) = delete;
    C_My2DFileTranslate& operator=(const C_My2DFileTranslate&) = delete;

    // 1 when a reader read the file (the first that returns 1 ends the
    // search); 0 when none did. curves holds what the readers left in it.
    int GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) override;
    // Clears every reader in order; a reader that does not return 1 raises
    // the assertion report. Returns 1.
    int Clear() override;
    // The composite has no file check of its own: always the assertion report.
    virtual int CheckCurve();

    // The readers in asking order: 0 the PLT reader, 1 the DXF reader.
    int GetTranslatorCount() const { return m_cTranslators.GetSize(); }
    IC_My2DFileTranslate* GetTranslator(int i) const;

private:
    CMyArray<CSmartPointer<IC_My2DFileTranslate, 0>> m_cTranslators;
};
