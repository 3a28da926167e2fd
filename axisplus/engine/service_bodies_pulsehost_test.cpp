// The sync-object search body on PulseHost on the simulated machine: each
// requested object takes the lowest free two-bit field of the scan thread's
// register 7 at or above where the previous one stopped, setting its low bit.
#include <gtest/gtest.h>

#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "platform/win/msgbox.h"

namespace {

class SyncObjectBodyOnPulseHost : public zrplus::EngineOnPulseHostTest {};

}  // namespace

TEST_F(SyncObjectBodyOnPulseHost, ObjectsTakeTheLowestFreeFieldsAndOnlyTheirLowBits) {
    engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    struct Row {
        const char* what;
        unsigned long long mask;  // register 7 before
        std::vector<int> fields;  // the fields the three objects get
    };
    const std::vector<Row> rows = {
        {"fields 0 and 1 created", 0x5, {2, 3, 4}},
        {"field 1 set but not created, field 3 created", 0x48, {0, 2, 4}},
        {"only the high bit of field 0", 0x2, {1, 2, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
        SetRegs(scan, 7, {static_cast<double>(r.mask)});
        CMyArray<int> ids;
        ids.SetArraySize(3);
        ASSERT_EQ(engine->SyncObject_Create(ids), 1);
        unsigned long long added = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ids[i], 10234 + r.fields[i]) << i;
            added |= 1ull << (2 * r.fields[i]);
        }
        EXPECT_EQ(static_cast<unsigned long long>(Reg(scan, 7)), r.mask | added);
    }
}

TEST_F(SyncObjectBodyOnPulseHost, WithNoFieldFreeTheMaskIsUnchanged) {
    engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    unsigned long long all = 0;
    for (int k = 0; k < 24; ++k) all |= (k % 2 ? 2ull : 1ull) << (2 * k);  // created or only set: busy
    SetRegs(scan, 7, {static_cast<double>(all)});
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CMyArray<int> ids;
    ids.SetArraySize(1);
    EXPECT_EQ(engine->SyncObject_Create(ids), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);  // the result register held 24: none free
    EXPECT_EQ(boxes[0].text, u"创建了过多的同步对象 .");
    EXPECT_EQ(static_cast<unsigned long long>(Reg(scan, 7)), all);
}
