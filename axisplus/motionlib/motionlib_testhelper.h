// Test helpers of the motion library's records: the stored entries of a
// record in the order they were written, round trips through a blob, and the
// motion library's report as tests see it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "axisplus/motionlib/class2database.h"
#include "basekit/persist/storekey.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

namespace mltest {

// One stored value: "class|key|type".
inline std::vector<std::string> Entries(CAutoSaveClassData& record) {
    CBuffer blob;
    record.SaveAllClassParameterToHashOpt(blob);
    CHashOpt s;
    std::vector<std::string> out;
    if (!s.LoadFromMem(blob)) return out;
    for (int id = 0;; ++id) {
        const char* key = zr_storekey::FindText(s, CStoreKey(1).Int(id));
        if (!key) break;
        const char* cls = zr_storekey::FindText(s, CStoreKey(2).Int(id));
        const char* type = zr_storekey::FindText(s, CStoreKey(3).Int(id));
        out.push_back(std::string(cls ? cls : "") + "|" + key + "|" + (type ? type : ""));
    }
    return out;
}

// The entries whose key starts with prefix, as "key" only, in order.
inline std::vector<std::string> Keys(const std::vector<std::string>& entries, const std::string& cls) {
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        const size_t a = e.find('|'), b = e.rfind('|');
        if (e.substr(0, a) == cls) out.push_back(e.substr(a + 1, b - a - 1));
    }
    return out;
}

// Saves from and loads into, through a blob.
template <class T>
void Copy(T& from, T& into) {
    CBuffer blob;
    from.SaveAllClassParameterToHashOpt(blob);
    into.LoadMismatchData(0);
    into.LoadAllClassParameterFromHashOpt(blob);
}

struct Boxes : zrtest::BoxCapture {
    std::vector<std::u16string> Take() { return Texts(); }
};

// Runs f, which must stop with the motion library's report naming unit.
inline void ExpectReport(const std::function<void()>& f, const std::string& unit, const std::string& what) {
    Boxes boxes;
    bool thrown = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown) << what;
    const auto texts = boxes.Take();
    ASSERT_EQ(texts.size(), 1u) << what;
    const std::string text = CString(texts[0].c_str()).ToUtf8();
    EXPECT_EQ(text.rfind("发生异常,请把本窗口发送给开发者.\nException Occurs,please send an image of this window to developer.\n\n", 0), 0u)
        << what;
    EXPECT_NE(text.find("\nfile: " + unit + "\nline: "), std::string::npos) << what << ": " << text;
}

}  // namespace mltest
