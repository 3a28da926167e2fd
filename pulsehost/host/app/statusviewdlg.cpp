// The controller settings window; see statusviewdlg.h.
#include "pulsehost/host/app/statusviewdlg.h"

#include <cmath>

#include "basekit/system/tracelog.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "pulsehost/host/app/exitpassword.h"
#include "pulsehost/host/app/machinesettings.h"

namespace {

CString Text(const std::u16string& s) { return CString(s); }

void Tell(const std::u16string& text) { MessageBoxW(nullptr, text.c_str(), u"PulseHost", MB_OK); }

// The confirmation of a new frequency: 1 when the user typed it and confirmed.
int ConfirmFrequency(int frequency) {
    CParameterInOutDlg ask;
    CString warning = Text(WFormat(
        u"当前正在尝试更改控制器频率，请确保频率更改的正确性，并且保证对应周边的从设备都更改到适应此频率的设置，否则，"
        u"会导致机器异响，甚至严重意外，请再下框中输入更改的目标频率(%d Hz)后按确认键（或按回车）以确认修改，"
        u"按取消键（或按Esc）以放弃修改，确认修改后，需要重启本服务端生效",
        frequency));
    int typed = 0;
    const std::u16string label = WFormat(u"输入目标频率(%d)以生效", frequency);
    ask.AddDataDisp(u"警告", 0, 24, warning, 4, 1, 0, nullptr);
    ask.AddDataEdit(label.c_str(), 0, 10, typed, 1, 0, nullptr);
    ask.SetCaptionName(u"控制器控制频率");
    if (ask.DoParameterDlg(0, 1, 1.0f, 1, nullptr, nullptr, 1) != 1) return 0;
    if (typed != frequency) {
        Tell(u"目标频率输入错误，放弃更改!");
        return 0;
    }
    return 1;
}

}  // namespace

double CVovoziVuzodoverStatusViewDlg::PeriodOf(int index) {
    return index < 4 ? 0.001 / (5 - index) : 0.001 * std::ldexp(1.0, index - 4);
}

int CVovoziVuzodoverStatusViewDlg::FrequencyOf(double period) {
    // The integer part, kept from falling one short where 1/period is not exact.
    return static_cast<int>(1.0 / period + 1e-6);
}

CVovoziVuzodoverStatusViewDlg::CVovoziVuzodoverStatusViewDlg(std::function<void(int)> onButton)
    : m_cOnButton(std::move(onButton)) {}

CVovoziVuzodoverStatusViewDlg::~CVovoziVuzodoverStatusViewDlg() { CloseAndWaitForWindow(); }

void CVovoziVuzodoverStatusViewDlg::OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) {
    if (userID < 0 || userID > 3) return;
    if (m_cOnButton) m_cOnButton(userID);
}

int CVovoziVuzodoverStatusViewDlg::InitDlg(CMyStringW& exitCode, double& period, int& logicalAxes, int& physicalAxes,
                                           int& occupyMode, int& threads) {
    CMyStringW newCode;  // empty: the current password stays
    int occupy = occupyMode, nThreads = threads, nLogical = logicalAxes, nPhysical = physicalAxes;
    CSmartPointer<CMyArray<CString>, 0> modes(1), frequencies(1);
    for (const char16_t* m : {u"无", u"单核模式", u"单核抢占_模式1", u"单核抢占_模式2"}) modes->Add(CString(m));
    int chosen = -1;
    for (int i = 0; i < kFrequencies; ++i) {
        frequencies->Add(Text(WFormat(u"%d Hz", FrequencyOf(PeriodOf(i)))));
        if (PeriodOf(i) == period) chosen = i;
    }
    if (chosen < 0) {  // a period outside the list: its own entry keeps it
        frequencies->Add(Text(WFormat(u"%d Hz", FrequencyOf(period))));
        chosen = kFrequencies;
    }
    const int before = chosen;

    AddButton(u"显示线程执行指令和线程寄存器状态", 0, 16, 1, 0, this, 1, 1.0f);
    AddButton(u"显示各个逻辑控制器全局寄存器", 0, 16, 1, 1, this, 1, 1.0f);
    AddButton(u"显示所有逻辑控制器共享寄存器", 0, 16, 1, 2, this, 1, 1.0f);
    AddPasswordEdit(u"服务端退出确认码", 0, 16, newCode, 1, 10, nullptr);
    AddDropdownList(u"实时抢占增强模式", 0, 16, modes, occupy, 1, 11, nullptr);
    AddDataEdit(u"控制器最大线程数", 0, 16, nThreads, 1, 12, nullptr);
    AddDataEdit(u"控制器最大逻辑轴数", 0, 16, nLogical, 1, 13, nullptr);
    AddDataEdit(u"控制器最大物理轴数", 0, 16, nPhysical, 1, 14, nullptr);
    AddDropdownList(u"控制器控制频率", 0, 16, frequencies, chosen, 1, 15, nullptr);
    AddButton(u"导出控制器所有线程的指令", 0, 16, 1, 3, this, 1, 1.0f);
    SetCaptionName(u"控制器状态");
    if (DoParameterDlg(0, 0, 1.0f, 1, this, nullptr, 1) != 1) return 0;

    if (chosen != before && chosen >= 0 && chosen < kFrequencies) {
        const int oldHz = FrequencyOf(period), newHz = FrequencyOf(PeriodOf(chosen));
        if (ConfirmFrequency(newHz)) {
            period = PeriodOf(chosen);
            Tell(WFormat(u"控制器控制频率发生改动,从 %dHz -> %dHz , 控制器需服务端要重启才能生效", oldHz, newHz));
        }
    }
    using R = CMachineSettingsRange;
    const struct {
        int& value;
        int edited;
        int high;
        const char16_t* text;
    } counts[] = {
        {threads, nThreads, R::kMaxThreads, u"当前正在尝试更改控制器最大线程数, 从原先 %d 更改为 %d , 重启本服务端生效"},
        {logicalAxes, nLogical, R::kMaxLogicalAxes,
         u"当前正在尝试更改控制器最大逻辑轴数, 从原先 %d 更改为 %d , 重启本服务端生效"},
        {physicalAxes, nPhysical, R::kMaxPhysicalAxes,
         u"当前正在尝试更改控制器最大物理轴数, 从原先 %d 更改为 %d , 重启本服务端生效"},
    };
    for (const auto& c : counts) {
        if (c.edited == c.value) continue;
        if (c.edited < 1 || c.edited > c.high) {  // a count the program cannot run with
            Tell(WFormat(u"数目 %d 无效 (范围 1 - %d), 保持 %d", c.edited, c.high, c.value));
            continue;
        }
        Tell(WFormat(c.text, c.value, c.edited));
        c.value = c.edited;
    }
    if (!newCode.IsEmpty()) {
        const WCHAR* p = newCode.GetBuffer();
        exitCode = HashExitPassword(std::u16string(p, static_cast<size_t>(newCode.GetLength())));
        newCode = CMyStringW();
    }
    if (occupy >= 0 && occupy <= 3) occupyMode = occupy;
    return 1;
}

int CVovoziVuzodoverStatusViewDlg::EditAndSave(CVovoziVuzodoverPCMainDlgSettings& machine, const WCHAR* path, int flag) {
    const CVovoziVuzodoverPCMainDlgSettings shown(machine);
    if (!InitDlg(machine.m_cExitStr, machine.m_fContorlerSt, machine.m_nMAX_AXIS_NUM, machine.m_nMAX_PHYSIC_AXIS_NUM,
                 machine.m_nCriticalThreadOccupyMode, machine.m_nMaxThreadNum))
        return 0;
    machine.SaveFromWindow(shown, path, flag);
    return 1;
}
