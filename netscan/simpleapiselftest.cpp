#include "netscan/simpleapiselftest.h"

#include "basekit/system/debugcheck.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "platform/win/msgbox.h"

int SimpleAPISelfTest() {
    CZRVovoziVuzodov_SimpleAPI api;
    if (api.InitControler(u"127.0.0.1", -1) != 1) {
        AfxMessageBox(u"连接不到控制服务端 , 请检查控制服务端是否已经运行 , 且运动控制器已经接好 .", MB_OK);
        return 0;
    }
    if (api.InitAxis(0, 1, 0, 100.0) != 1) {
        AfxMessageBox(u"轴 0 初始化失败 , 请检查连线和供电 .", MB_OK);
        return 0;
    }
    if (api.InitAxis(1, 2, 0, 100.0) != 1) {
        AfxMessageBox(u"轴 1 初始化失败 , 请检查连线和供电 .", MB_OK);
        return 0;
    }
    if (api.InitDigitIn(0, 5, 4, 0, 0) != 1) {
        AfxMessageBox(u"输入点 0 初始化失败 , 请检查连线和供电 .", MB_OK);
        return 0;
    }
    if (api.InitDigitIn(1, 5, 4, 1, 0) != 1) {
        AfxMessageBox(u"输入点 1 初始化失败 , 请检查连线和供电 .", MB_OK);
        return 0;
    }
    CZRVovoziVuzodov_SimpleAPI::tSpeed speed{10, 100, 1000};
    ZR_DEBUG_CHECK(api.MoveAxis(0, &speed, 30) == 1);
    ZR_DEBUG_CHECK(api.SetAxisZero(0, 0) == 1);
    ZR_DEBUG_CHECK(api.SetAxisZero(1, 0) == 1);
    ZR_DEBUG_CHECK(api.SetAxisLimitMax(0, 20) == 1);
    ZR_DEBUG_CHECK(api.SetAxisLimitMin(0, -20) == 1);
    ZR_DEBUG_CHECK(api.SetAxisLimitMax(1, 30) == 1);
    ZR_DEBUG_CHECK(api.SetAxisLimitMin(1, -30) == 1);
    const std::vector<unsigned> axes = {0, 1};
    const std::vector<double> targets = {10, 10};
    const std::vector<CZRVovoziVuzodov_SimpleAPI::tSpeed> speeds = {{10, 10, 10}, {10, 10, 20}};
    ZR_DEBUG_CHECK(api.LinearMove(&axes, &targets, &speeds, CZRVovoziVuzodov_SimpleAPI::tSpeed{10, 100, 1000}, 1) == 1);
    return 1;
}
