/*
 * Builds message-55 payloads byte by byte and checks that the validator accepts the sound ones and
 * refuses the malformed ones with the exact reason text. Small helpers make valid blocks, which
 * the table of cases then damages in one place, so that the expected check is the one that
 * answers. Refused payloads are also given to ReadMotionCodeMessage, which must return no record.
 * The last two tests work as a pair: the parent starts this program again with a memory cap, and
 * the child checks that a failed block allocation leaves no record behind.
 */
#include "protocol/record/insvalidator.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "protocol/record/insbuild_testhelper.h"
#include "testsupport/childprocess.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
// Overwrites four bytes in place without growing the buffer, so at + 4 must lie within it. In a
// whole message offset 4 is the record length and offset 12 the argument length; in a packed block
// the offsets count from the block's own start.
void SetI32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A sound batch block: a header holding n, then three int lists of n elements. With n = 0 the
// lists are empty but still present in the chain, as the walk expects an array for each.
Bytes Batch(int n) {
    std::vector<int> ids(static_cast<size_t>(n), 1);
    PackedArray list{4, n, Bytes(static_cast<size_t>(n) * 4, 1)};
    return PackBlock({PackOf<int>({n}), list, list, list});
}

Bytes Sgo() {
    INS_SGO_Block b{};
    b.nAxisID = 1;
    return BlockOf(b);
}

// An after-end record of the given header sizes with the lists two
// dimensions of a 13 x 2 outline and one main-line section need.
Bytes AfterEnd(int rows, int cols, int mainRows, int mainCount) {
    // Only the header follows the parameters; the lists below keep the counts of a 13 x 2 outline
    // with a 7 x 1 main line. Other sizes must therefore be refused from the header alone for a
    // case to get the header's reason.
    INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head h{};
    h.nOutLineParRows = rows;
    h.nOutLineParCols = cols;
    h.nMainLineParRows = mainRows;
    h.nMainLineParCount = mainCount;
    // Any kind but 2 keeps the three section-limit lists, so the chain needs all ten.
    h.nPlanningKind = 1;
    auto doubles = [](int n) { return PackedArray{8, n, Bytes(static_cast<size_t>(n) * 8, 0)}; };
    // These follow the table order: 13 * 2 = 26, 7 * 1 = 7, then dim = (13 - 1) / 6 = 2 for the
    // next two, of which the second holds ints. The loops add three lists of dim * 2 = 4 and three
    // of dim = 2.
    std::vector<PackedArray> arrays = {PackStruct(h), doubles(26), doubles(7), doubles(2), PackOf<int>({0, 1})};
    for (int i = 0; i < 3; ++i) arrays.push_back(doubles(4));
    for (int i = 0; i < 3; ++i) arrays.push_back(doubles(2));
    return Message55(0, OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END, PackBlock(arrays));
}

// The payload is built only when its case runs. A null reason marks a payload that must be
// accepted, which puts sound neighbours of a refused form in the same table.
struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* reason;
};
}  // namespace

TEST(InsValidator, AcceptsSoundRecordsOfEveryKind) {
    // One payload for each kind a client may send: empty, fixed, counted and packed. The batch of
    // 0 adds the edge where the header fixes empty lists.
    for (const Bytes& m : {Message55(0, OP_NOP, {}), Message55(0, OP_SGO, Sgo()),
                           Message55(1, OP_TILL_MUTIAXIS_STOP, CountedBlock<int>({2}, {1, 2})),
                           Message55(0, OP_IMD_GO_R_BATCH, Batch(2)), Message55(0, OP_IMD_GO_R_BATCH, Batch(0))}) {
        const char* reason = nullptr;
        EXPECT_EQ(ValidateMotionCodeMessage(m.data(), static_cast<int>(m.size()), &reason), 1) << reason;
    }
}

// The record at offset 8 is the one taken: bytes after its block (a client
// that sends a second record behind it) are left, not refused.
TEST(InsValidator, BytesAfterTheRecordAreLeft) {
    Bytes m = Message55(2, OP_SGO, Sgo());
    const int32_t second[2] = {OP_NOP, 0};  // the flat form of a NOP
    m.insert(m.end(), reinterpret_cast<const unsigned char*>(second), reinterpret_cast<const unsigned char*>(second + 2));
    // The length field has to cover the eight added bytes, or the message would be refused before
    // the record is looked at. The argument length at offset 12 stays as it was, and this is what
    // leaves the second record outside the block.
    SetI32(m, 4, static_cast<int32_t>(m.size()) - 8);
    const char* reason = nullptr;
    ASSERT_EQ(ValidateMotionCodeMessage(m.data(), static_cast<int>(m.size()), &reason), 1) << reason;
    int thread = -1;
    std::unique_ptr<CMotionCodeStruct> record(ReadMotionCodeMessage(m.data(), static_cast<int>(m.size()), thread, &reason));
    ASSERT_TRUE(record);
    EXPECT_EQ(thread, 2);
    EXPECT_EQ(record->m_nInsType, OP_SGO);
    // The length shows that the trailing NOP was not taken into the block; the thread index of 2
    // shows that offset 0 was really read, as the variable starts at -1.
    ASSERT_EQ(record->m_nInsDataLen, static_cast<int>(Sgo().size()));
    EXPECT_EQ(std::memcmp(record->m_pInsData, Sgo().data(), Sgo().size()), 0);
}

TEST(InsValidator, RefusesEveryMalformedPayloadWithAReason) {
    // The offsets in the chain cases follow from the layout: an array keeps its next offset at
    // byte 12, and the header array of one int takes 20 bytes. So 12 damages the header's link and
    // 20 + 12 that of the first list, where the value 20 makes the list point at itself.
    const std::vector<Case> cases = {
        {"length field 0", [] { Bytes m = Message55(0, OP_NOP, {}); SetI32(m, 4, 0); return m; },
         "record length field below 1"},
        {"length field not the bytes after 8", [] { Bytes m = Message55(0, OP_SGO, Sgo()); SetI32(m, 4, 8); return m; },
         "record length field differs from the bytes after offset 8"},
        {"short message", [] { return Bytes(12, 0); }, "message shorter than 16 bytes"},
        {"negative length", [] { Bytes m = Message55(0, OP_SGO, Sgo()); SetI32(m, 12, -4); return m; },
         "negative argument length"},
        {"length past the end", [] { Bytes m = Message55(0, OP_SGO, Sgo()); SetI32(m, 12, 17); return m; },
         "argument length runs past the message"},
        {"opcode 164", [] { return Message55(0, 164, {}); }, "opcode outside 0..163"},
        {"opcode -1", [] { return Message55(0, -1, {}); }, "opcode outside 0..163"},
        {"opcode 155", [] { return Message55(0, 155, Bytes(16, 0)); }, "opcode 155 is made inside the server only"},
        {"fixed one byte short", [] { Bytes b = Sgo(); b.pop_back(); return Message55(0, OP_SGO, b); },
         "block length differs from the opcode's fixed length"},
        {"fixed one byte long", [] { Bytes b = Sgo(); b.push_back(0); return Message55(0, OP_SGO, b); },
         "block length differs from the opcode's fixed length"},
        {"empty with a block", [] { return Message55(0, OP_NOP, Bytes(4, 0)); },
         "instruction without arguments carries a block"},
        {"count disagrees with length", [] { return Message55(0, OP_ANDx_R, CountedBlock<int>({3, 0}, {1, 2})); },
         "block length disagrees with its count"},
        {"negative count", [] { return Message55(0, OP_ORx_R, CountedBlock<int>({-1, 0}, {})); }, "negative count"},
        {"TILLSTOP count 2", [] { return Message55(0, OP_TILLSTOP, CountedBlock<int>({2}, {1})); },
         "block length disagrees with its count"},
        {"TILLIO_NEG count 0", [] { return Message55(0, OP_TILLIO_NEG, CountedBlock<int>({0, 5}, {})); },
         "block length disagrees with its count"},
        {"TILLIO_NEG with one id", [] { return Message55(0, OP_TILLIO_NEG, CountedBlock<int>({1}, {5})); },
         nullptr},
        {"TILLSTOP of two ids", [] { return Message55(0, OP_TILLSTOP, CountedBlock<int>({2}, {1, 2})); },
         "count of TILLSTOP or TILLIO_NEG is not 1"},
        {"TILLIO_NEG of two ids", [] { return Message55(0, OP_TILLIO_NEG, CountedBlock<int>({2}, {5, 6})); },
         "count of TILLSTOP or TILLIO_NEG is not 1"},
        {"counted block shorter than its count",
         [] {
             // The two head ints are cut to 2 bytes, so the count itself is incomplete. The
             // refusal must come before anything is read from it.
             Bytes b = CountedBlock<int>({0, 0}, {});
             b.resize(2);
             return Message55(0, OP_ANDx_R, b);
         },
         "counted block shorter than its head"},
        {"chain cut by one byte", [] { Bytes b = Batch(2); b.pop_back(); return Message55(0, OP_IMD_GO_R_BATCH, b); },
         "list of the wrong element size or outside the block"},
        {"next offset backwards", [] { Bytes b = Batch(1); SetI32(b, 12, 0); return Message55(0, OP_IMD_GO_R_BATCH, b); },
         "header array missing, of the wrong element size or outside the block"},
        {"list's next offset backwards", [] { Bytes b = Batch(1); SetI32(b, 20 + 12, 20); return Message55(0, OP_IMD_GO_R_BATCH, b); },
         "list of the wrong element size or outside the block"},
        {"next offset outside", [] { Bytes b = Batch(1); SetI32(b, 12, 4000); return Message55(0, OP_IMD_GO_R_BATCH, b); },
         "header array missing, of the wrong element size or outside the block"},
        {"list one element short",
         [] {
             // The first list agrees with the header's 2, so the walk gets past it and the second
             // list, with 1 element, is the one refused.
             PackedArray two{4, 2, Bytes(8, 0)}, one{4, 1, Bytes(4, 0)};
             return Message55(0, OP_IMD_GO_R_BATCH, PackBlock({PackOf<int>({2}), two, one, two}));
         },
         "list count differs from the count in the header"},
        {"list one element long",
         [] {
             // The opposite side of the case above: 3 elements against a count of 2. Extra
             // elements are refused just like missing ones.
             PackedArray two{4, 2, Bytes(8, 0)}, three{4, 3, Bytes(12, 0)};
             return Message55(0, OP_IMD_GO_R_BATCH, PackBlock({PackOf<int>({2}), two, three, two}));
         },
         "list count differs from the count in the header"},
        {"wrong element size",
         [] {
             // Both lists hold the one element that the header asks for, so the counts cannot be
             // the cause; only the four-byte element size can.
             PackedArray ints{4, 1, Bytes(4, 0)};
             return Message55(0, OP_SET_REG_VAL_BATCH, PackBlock({PackOf<int>({1}), ints, ints}));
         },
         "list of the wrong element size or outside the block"},
        {"header array of two",
         [] { return Message55(0, OP_FLOOR_R_BATCH, PackBlock({PackOf<int>({0, 0}), PackOf<int>({}), PackOf<int>({})})); },
         "header array does not hold exactly one structure"},
        {"chain ends early", [] { return Message55(0, OP_FLOOR_R_BATCH, PackBlock({PackOf<int>({0}), PackOf<int>({})})); },
         "chain ends before the last list"},
        {"array after the last list",
         [] {
             // Two empty lists satisfy the header's 0, and the third is the surplus. Its elements
             // are four bytes wide, so the final read for one-byte elements meets an array of
             // another size.
             return Message55(0, OP_FLOOR_R_BATCH,
                              PackBlock({PackOf<int>({0}), PackOf<int>({}), PackOf<int>({}), PackOf<int>({})}));
         },
         "arrays follow the last list"},
        {"byte array after the last list",
         [] {
             // Here the surplus array has exactly the element size that the final read asks for,
             // so the read succeeds. Success must count as a surplus array too.
             return Message55(0, OP_FLOOR_R_BATCH,
                              PackBlock({PackOf<int>({0}), PackOf<int>({}), PackOf<int>({}), PackOf<unsigned char>({7})}));
         },
         "arrays follow the last list"},
        {"message text of no units",
         [] {
             // The text list is empty and matches the header's 0, so the count check passes. The
             // rule for the ending zero has to deal with a text that has no last unit.
             return Message55(0, OP_POP_ERROR_MSG,
                              PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{0, 0}), PackOf<char16_t>({}), PackOf<int>({})}));
         },
         "message text does not end in its zero unit"},
        {"message text without its zero",
         [] {
             // Three units match the header's 3, and the last one, at byte offset 4, is the letter
             // c.
             return Message55(0, OP_POP_ERROR_MSG,
                              PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{3, 0}), PackOf<char16_t>({u'a', u'b', u'c'}), PackOf<int>({})}));
         },
         "message text does not end in its zero unit"},
        {"packed block empty", [] { return Message55(0, OP_SET_REG_VAL_BATCH, {}); }, "packed block is empty"},
        // A negative count in the header fixes no list count: the lists
        // would otherwise pass with any count, and the handlers take the
        // header's count for the lists' size.
        {"batch count -1",
         [] {
             PackedArray two{4, 2, Bytes(8, 0)};
             return Message55(0, OP_IMD_GO_R_BATCH, PackBlock({PackOf<int>({-1}), two, two, two}));
         },
         "a count in the header is negative"},
        {"points -1 of one axis",
         [] {
             // A count of -1 for one axis gives a product of -1, the same value the walk uses for
             // a list whose count is not fixed. Without the test of the single factors the
             // comparison would be left out.
             INS_TILL_INTERPOLATION_S_Head h{};
             h.nPointDem = 1;
             h.nPosPointCount = -1;
             return Message55(0, OP_TILL_INTERPOLATION_S,
                              PackBlock({PackStruct(h), PackOf<double>({1, 2}), PackOf<int>({0}), PackOf<double>({1}),
                                         PackOf<double>({1}), PackOf<double>({1}), PackOf<int>({1})}));
         },
         "a count in the header is negative"},
        {"outline of -7 x -2",
         [] {
             // The product of -7 and -2 is 14, exactly the number of doubles supplied. Only
             // looking at the factors one by one can refuse this block.
             INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head h{};
             h.nOutLineParRows = -7;
             h.nOutLineParCols = -2;
             PackedArray par{8, 14, Bytes(14 * 8, 0)};
             return Message55(0, OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME, PackBlock({PackStruct(h), par}));
         },
         "a count in the header is negative"},
        {"outline of 7 x -2",
         [] {
             // With one negative factor the product is -14, and a negative expected count would
             // switch the comparison off.
             INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head h{};
             h.nOutLineParRows = 7;
             h.nOutLineParCols = -2;
             PackedArray par{8, 14, Bytes(14 * 8, 0)};
             return Message55(0, OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME, PackBlock({PackStruct(h), par}));
         },
         "a count in the header is negative"},
        // The after-end record's header sizes give its list counts: sizes
        // that give a negative count, or one past the int range, are refused
        // before any list is read.
        {"after-end outline of 13 x -1", [] { return AfterEnd(13, -1, 7, 1); }, "header sizes are negative or too large"},
        {"after-end outline without rows", [] { return AfterEnd(0, 2, 7, 1); }, "header sizes are negative or too large"},
        {"after-end main line of -7 rows", [] { return AfterEnd(13, 2, -7, 1); }, "header sizes are negative or too large"},
        {"after-end main line count -1", [] { return AfterEnd(13, 2, 7, -1); }, "header sizes are negative or too large"},
        {"after-end outline past the int range", [] { return AfterEnd(0x7fffffff, 2, 7, 1); },
         "header sizes are negative or too large"},
        {"after-end sound sizes", [] { return AfterEnd(13, 2, 7, 1); }, nullptr},
        {"message text with -1 registers",
         [] {
             // The text is sound, two units with a zero at the end, so the register count of -1 is
             // the only cause left.
             return Message55(0, OP_POP_ERROR_MSG,
                              PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{2, -1}), PackOf<char16_t>({u'a', 0}),
                                         PackOf<int>({3})}));
         },
         "a count in the header is negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes m = c.make();
        const char* reason = nullptr;
        const int ok = ValidateMotionCodeMessage(m.data(), static_cast<int>(m.size()), &reason);
        // On failure the streamed reason tells which check refused the payload.
        if (c.reason == nullptr) {
            EXPECT_EQ(ok, 1) << reason;
            continue;
        }
        EXPECT_EQ(ok, 0);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        int thread = -1;
        // The reading function must refuse whatever the check refuses. A record returned here
        // would mean that it had skipped the validation.
        EXPECT_EQ(ReadMotionCodeMessage(m.data(), static_cast<int>(m.size()), thread, &reason), nullptr);
    }
}

// A block checked on its own (a record's, not a message's): a length without
// its bytes is refused before the kind of the opcode reads any of them.
TEST(InsValidator, ABlockLengthWithoutItsBytesIsRefused) {
    // One opcode each of the fixed, counted and packed kinds, as these are the ones whose check
    // would go on to read the block. A null block with length 0 is still right for an instruction
    // without arguments, as the last check shows.
    for (const int op : {OP_SGO, OP_ANDx_R, OP_IMD_GO_R_BATCH}) {
        SCOPED_TRACE(op);
        const char* reason = nullptr;
        EXPECT_EQ(ValidateInsBlock(op, nullptr, 16, &reason), 0);
        EXPECT_STREQ(reason, "argument block missing");
    }
    const char* reason = nullptr;
    EXPECT_EQ(ValidateInsBlock(OP_NOP, nullptr, 0, &reason), 1) << reason;
}

// A sound payload whose block cannot be had raises the report, and the record
// made for it goes with the report instead of being left. The child reads a
// 64 MiB block under a memory cap it passes: an address-space limit, or in a
// sanitizer build (whose shadow memory takes the address space) the
// allocator's own cap, set by the parent. The payload is mapped, not
// allocated, so that only the block meets the cap. A left record shows in the
// heap in use, or to the leak checker of a sanitizer build.
TEST(InsValidatorChild, ARecordWhoseBlockCannotBeHadIsNotLeft) {
    if (!std::getenv("ZR_TEST_INS_NO_MEMORY")) GTEST_SKIP() << "runs only as a child of the test below";
    // That is 16,777,216 ids of four bytes, so with the count in front the block takes 67,108,868
    // bytes. The payload adds 16 bytes for the message's own fields.
    const int count = 16 << 20;
    const int block = 4 + 4 * count;
    const size_t size = 16 + static_cast<size_t>(block);
    // Anonymous pages read as zero, so the ids need no writing; only the first five ints are
    // filled in.
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* m = static_cast<unsigned char*>(map);
    // The fields are thread, record length, opcode, argument length and the block's count. The
    // record length is 8 + block because it covers the opcode and argument length fields as well.
    const int head[5] = {0, 8 + block, OP_TILLIO_ORx, block, count};
    std::memcpy(m, head, sizeof head);
    // Checked before the cap is set, so that a later failure can only come from reading the record
    // and not from a malformed payload.
    ASSERT_EQ(ValidateMotionCodeMessage(m, static_cast<int>(size), nullptr), 1);
#if !defined(__SANITIZE_ADDRESS__)
    long pages = 0;
    // The first number in statm is the whole address space of the process in pages. It already
    // includes the mapped payload.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    // Without this number the limit would be 16 MiB in all, less than the process already uses.
    ASSERT_GT(pages, 0);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // The cap leaves 16 MiB of room above the present size: enough for small allocations such as
    // the record and the report, too little for the 64 MiB block.
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
#endif
    // True only when the assertion exception arrives. If the read succeeds after all, the record
    // is deleted and the answer is false, which fails the test instead of passing without having
    // met the cap.
    const auto refused = [&] {
        int thread = -1;
        try {
            delete ReadMotionCodeMessage(m, static_cast<int>(size), thread, nullptr);
        } catch (const CMy_Assert_Exception&) {
            return true;
        }
        return false;
    };
    // It runs before the heap is measured, so that what it sets up once is not counted as growth.
    ASSERT_TRUE(refused());  // the first report sets up the report slot and the trace
#if defined(__SANITIZE_ADDRESS__)
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(refused());
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    constexpr int kTries = 100;
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kTries; ++i) ASSERT_TRUE(refused());
    const size_t after = mallinfo2().uordblks;
    // If each try left its record, the growth would be at least 100 records; the bound of half of
    // that leaves room for unrelated heap changes. The comparison comes first because the sizes
    // are unsigned and a shrinking heap would wrap to a huge difference.
    EXPECT_LT(after > before ? after - before : 0, kTries * sizeof(CMotionCodeStruct) / 2);
#endif
}

TEST(InsValidator, ARecordWhoseBlockCannotBeHadIsNotLeft) {
    // The first variable is needed because a skipped child also ends with 0, which would look like
    // a pass. The second matters only in a sanitizer build: it caps one allocation at 16 MB and
    // lets the failed request return to the program instead of ending it.
    const pid_t child = zrtest::SpawnSelf("InsValidatorChild.ARecordWhoseBlockCannotBeHadIsNotLeft",
                                          {"ZR_TEST_INS_NO_MEMORY=1",
                                           "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=16"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}
