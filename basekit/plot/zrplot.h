// CZRPlot: the plot window. It is at once a dialog made in memory, the plot
// engine that draws into its back buffer, and the owner of the pop-up menu.
//
// The first Plot stores the curves and opens the window (modeless on the
// shared dialog thread, or modal on the calling thread after
// SetWindowMode(1)); later calls replace or extend the curves of the open
// window. Every curve has a graph with its own key and value axes, a
// scatter-point item, a mouse-coordinate text, a probe text and a legend;
// only curve 0's axes, grids, probes and texts are shown.
//
// Threads: the caller's thread plots and changes ranges; a modeless window's
// messages run on the shared dialog thread. The recursive wrap lock
// serialises every access to the engine and to the stored curves: Plot holds
// it from the data update through the rebuild of the graphs, the size handler
// around the viewport change, and the mouse, wheel, double-click and menu
// handlers of a modeless window around their work. Copying the back buffer to
// the window happens outside it.
#pragma once

#include <atomic>
#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/mypopupmenu.h"
#include "basekit/plot/zrgraph.h"
#include "basekit/plot/zrplotter.h"
#include "basekit/locks/mycriticalsection.h"

class CZRItemProbe;
class CZRItemScatterPoint;
class CZRItemText;
class CZRItemLegendText;

class CZRPlot : public CMyDlgBase, public CMutilCurveXYPloter, public CMyPopUpMenu {
 public:
  // The objects of one curve; the engine owns them, the record refers to them.
  struct GraphOperater {
    CZRAxis* pKeyAxis = nullptr;
    CZRAxis* pValueAxis = nullptr;
    CZRGraph* pGraph = nullptr;
    CZRItemScatterPoint* pScatterPoint = nullptr;
    CMyArray<CZRItemProbe*> cValueProbes;
    CMyArray<CZRItemProbe*> cKeyProbes;
    CZRItemText* pMousePointText = nullptr;
    CZRItemText* pProbesText = nullptr;
    CZRItemLegendText* pLegendText = nullptr;
  };
  struct ZR_GraphRange {
    double dLower = 0;
    double dUpper = 0;
  };
  using DataArrays = CMyArray<CMyArray<double>>;
  using StyleArray = CMyArray<CZRGraph::LineStyle>;
  using NameArray = CMyArray<CString>;

  // The curve colours (0x00BBGGRR); curve k takes entry k mod kCurveColorCount.
  static constexpr int kCurveColorCount = 13;
  static const unsigned int kCurveColors[kCurveColorCount];

  CZRPlot();
  ~CZRPlot() override;

  // 0: modeless on the shared dialog thread; other values: modal on the
  // calling thread. Takes effect at the next window creation.
  void SetWindowMode(int mode) { m_nWindowMode = mode; }
  void SetDefaultLineStyle(CZRGraph::LineStyle style) { m_eDefaultLineStyle = style; }
  void SetDynamicAdjustRange(int on) { m_bDynamicAdjustRange = on ? 1 : 0; }
  int BeDynamicAdjustRange() const { return m_bDynamicAdjustRange; }
  int BeImageWindowCreate() const { return m_bImageWindowCreate.load(); }

  // Shows curves: append non-zero adds them to those shown, zero replaces
  // them; width × height is the client size when the call creates the
  // window. Returns 0 after a count error (a message box, nothing stored) or
  // when it opened a modeless window, the dialog's end code for a modal
  // window, and 1 for an open window.
  int Plot(const CString& title, const DataArrays& keys, const DataArrays& values, int append, int width,
           int height, const StyleArray& styles, const NameArray& names);
  int Plot(const DataArrays& keys, const DataArrays& values, int append, int width, int height,
           const StyleArray& styles, const NameArray& names);
  // Keys 1 … n for each curve.
  int Plot(const DataArrays& values, int append, int width, int height, const StyleArray& styles,
           const NameArray& names);
  // c curves of n points; value j of curve i is data[c·j + i]; keys 1 … n.
  int Plot(const double* data, int c, int n, int append, int width, int height, const StyleArray& styles,
           const NameArray& names);
  int Plot(const CString& title, const CMyArray<double>& keys, const CMyArray<double>& values, int append,
           int width, int height, CZRGraph::LineStyle style, const CString& name);
  int Plot(const CMyArray<double>& keys, const CMyArray<double>& values, int append, int width, int height,
           CZRGraph::LineStyle style, const CString& name);
  int Plot(const CMyArray<double>& values, int append, int width, int height, CZRGraph::LineStyle style,
           const CString& name);
  // Key i (from 0) is (i + 1) · dx.
  int Plot(const CMyArray<double>& values, double dx, int append, int width, int height, CZRGraph::LineStyle style,
           const CString& name);
  // Element i becomes i + 1.
  static void Linspace(CMyArray<double>& a);

  // Ranges of one curve's axes; other curve indexes do nothing or give (0, 0).
  void SetGraphKeyRange(double lower, double upper, int curve);
  void SetGraphValueRange(double lower, double upper, int curve);
  ZR_GraphRange GetGraphKeyRange(int curve);
  ZR_GraphRange GetGraphValueRange(int curve);
  void GetGraphRange(ZR_GraphRange& key, ZR_GraphRange& value, int curve);
  // Fits every curve's axes to all the data.
  void AxisRangeFix();
  // Gives each curve's two axes one scale (the longer axis takes the shorter one's).
  void AxisEqual();
  void ShowScatterPoint(int show);
  void ShowMousePointCoords(int show);
  void ShowProbeCoords(int show);
  void ShowLegendTexts(int show);

  // Read access for inspection; take the wrap lock (WrapLock) while reading
  // from another thread than the window's.
  const DataArrays& KeyDatas() const { return m_cKeyDatas; }
  const DataArrays& ValueDatas() const { return m_cValueDatas; }
  const StyleArray& LineStyles() const { return m_cLineStyles; }
  const CMyArray<std::string>& LegendNames() const { return m_cLegendNames; }
  const CMyArray<GraphOperater>& GraphOperaters() const { return m_cGraphOperaters; }
  int ShowScatterPointState() const { return m_bShowScatterPoint; }
  int ShowMousePointCoordsState() const { return m_bShowMousePointCoords; }
  int ShowProbeCoordsState() const { return m_bShowProbeCoords; }
  int ShowLegendTextsState() const { return m_bShowLegendTexts; }
  CRect PlotRect() const { return m_cPlotRect; }
  CPoint WindowPos() const { return m_cWindowPos; }
  CSize WindowSize() const { return m_cWindowSize; }
  void WrapLock() { m_cWrapLock.Lock(); }
  void WrapUnlock() { m_cWrapLock.Unlock(); }
  // Holds the wrap lock for a scope.
  class CWrapGuard {
   public:
    explicit CWrapGuard(CZRPlot& p) : m_p(p) { m_p.WrapLock(); }
    ~CWrapGuard() { m_p.WrapUnlock(); }
    CWrapGuard(const CWrapGuard&) = delete;
    CWrapGuard& operator=(const CWrapGuard&) = delete;

   private:
    CZRPlot& m_p;
  };

  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 protected:
  BOOL OnInitDialog() override;
  virtual int ReleaseResource();
  virtual int AllocResource();
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;
  void OnCreateMenu(int menuId, CMyPopUpMenuPage& page) override;
  void OnSelectMenuItem(int menuId, int itemId) override;

  int DoDialog_Modelless(CString title, int show);
  void Repaint();
  void TranslateWindowPos2ScreenPosAndPlotPos(const CPoint& client, CPoint& screen, CPoint& plot);

  int InitGraph();
  int AddProbe(int curve, int key);
  int DelProbe(int curve, int key);
  void SetAxisRange(ZR_GraphRange& key, ZR_GraphRange& value);
  void SetProbesTextInfo();
  int GetMaxMinAxisValue(CMyArray<double>& keyMin, CMyArray<double>& keyMax, CMyArray<double>& valueMin,
                         CMyArray<double>& valueMax);
  int GetMaxMinAxisValueMix(double& keyMin, double& keyMax, double& valueMin, double& valueMax);

  // The message handlers.
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);

  CPoint m_cRButtonDownPos;

 private:
  // Takes the wrap lock (and sets locked to 1) only for a modeless window.
  void WndModeLock(int& locked);
  void WndModeUnlock(int locked);
  CZRMouseEvent MakeMouseEvent(const CPoint& client, MouseButton button, ZRFlags<MouseButton> buttons);
  // Stores the curves of a Plot call (steps of append and replace).
  void StoreCurves(const DataArrays& keys, const DataArrays& values, int append, const StyleArray& styles,
                   const NameArray& names);

  std::atomic<int> m_bImageWindowCreate{0};
  CString m_cTitle;
  CMyCriticalSection m_cWrapLock;
  int m_bShowScatterPoint = 0;
  int m_bShowMousePointCoords = 0;
  int m_bShowProbeCoords = 0;
  int m_bShowLegendTexts = 0;
  int m_bDynamicAdjustRange = 0;
  int m_bKeepAxisRange = 1;
  int m_nWindowMode = 0;
  std::atomic<int> m_nCreateWindowMode{0};
  CPoint m_cWindowPos;
  CSize m_cWindowSize{400, 400};
  CRect m_cPlotRect;
  CDC* m_pWindowDC = nullptr;
  DataArrays m_cKeyDatas;
  DataArrays m_cValueDatas;
  StyleArray m_cLineStyles;
  CMyArray<std::string> m_cLegendNames;
  CZRGraph::LineStyle m_eDefaultLineStyle = CZRGraph::SolidLine;
  CMyArray<GraphOperater> m_cGraphOperaters;
  std::atomic<int> m_bDrawEnable{0};
};
