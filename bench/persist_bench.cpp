// Persistence: CSV parse (serial and parallel) beside libcsv plus one iconv
// decode of the same text, CSV writing, and area-keyed class data beside the
// bare hash store it is built on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "basekit/persist/autosaveclassdata2.h"
#include "basekit/persist/csvfile.h"
#include "platform/win/textconv.h"

#ifdef ZR_HAVE_LIBCSV
#include <csv.h>
#endif

namespace {

// One million cells in all: the counter r * kCols + c in the cell text runs from 0 to 999,999,
// well inside an int.
constexpr int kRows = 100000, kCols = 10;

// Built on the first call and kept in a function-local static, so later calls return the same
// bytes. The benchmarks fetch it before their timed loops, which keeps the cost of building it out
// of the results.
const CMyArray<char>& Gb18030Text() {
    static CMyArray<char> bytes = [] {
        CSheet s;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                CMyStringW cell;
                // The column picks the kind of cell: non-ASCII text, a decimal number, or text
                // with quotes and a comma, which CSV can carry only in a quoted field. For r = 2,
                // c = 5 the remainder is 2 and the cell reads "q",25.
                cell.Format(c % 3 == 0 ? u"名称%d" : (c % 3 == 1 ? u"%d.25" : u"\"q\",%d"), r * kCols + c);
                s(r, c) = cell;
            }
        CMyArray<char> b;
        C_CSV_File::Sheet2Bin(s, b);
        return b;
    }();
    return bytes;
}

void BM_CsvParseSerial(benchmark::State& state) {
    const CMyArray<char>& bytes = Gb18030Text();
    for (auto _ : state) {
        CSheet s;
        benchmark::DoNotOptimize(C_CSV_File::Bin2Sheet(bytes, s, 0));
    }
    state.SetBytesProcessed(state.iterations() * bytes.GetSize());
}
// No UseRealTime here, unlike the parallel row: this one is rated by the CPU time of the benchmark
// thread.
BENCHMARK(BM_CsvParseSerial)->Unit(benchmark::kMillisecond);

void BM_CsvParseParallel(benchmark::State& state) {
    const CMyArray<char>& bytes = Gb18030Text();
    for (auto _ : state) {
        CSheet s;
        benchmark::DoNotOptimize(C_CSV_File::Bin2Sheet(bytes, s, 1));
    }
    state.SetBytesProcessed(state.iterations() * bytes.GetSize());
}
// Wall-clock time is needed here, since the CPU time of the benchmark thread alone would leave out
// work done on other threads.
BENCHMARK(BM_CsvParseParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZR_HAVE_LIBCSV
// libcsv over the UTF-8 form, after one iconv decode of the GB18030 bytes.
void BM_LibcsvWithIconv(benchmark::State& state) {
    const CMyArray<char>& bytes = Gb18030Text();
    for (auto _ : state) {
        // Both conversions, GB18030 to UTF-16 and then to UTF-8, lie inside the loop and count in
        // the time.
        const std::u16string wide = CodePageToUtf16(CP_GB18030, std::string_view(bytes.GetData(), bytes.GetSize()));
        const std::string utf8 = Utf16ToUtf8(wide);
        csv_parser p;
        csv_init(&p, CSV_APPEND_NULL);
        long fields = 0;
        csv_parse(&p, utf8.data(), utf8.size(), [](void*, size_t, void* n) { ++*static_cast<long*>(n); }, nullptr, &fields);
        // Ends the last field when the text has no closing newline; without this call that field
        // would go uncounted.
        csv_fini(&p, [](void*, size_t, void* n) { ++*static_cast<long*>(n); }, nullptr, &fields);
        csv_free(&p);
        benchmark::DoNotOptimize(fields);
    }
    // Counts the GB18030 bytes, not the UTF-8 bytes libcsv reads, so the rate compares directly
    // with the Bin2Sheet rows.
    state.SetBytesProcessed(state.iterations() * bytes.GetSize());
}
BENCHMARK(BM_LibcsvWithIconv)->Unit(benchmark::kMillisecond);
#endif

void BM_CsvWrite(benchmark::State& state) {
    CSheet s;
    // Parsed once ahead of the loop, so only the writing is timed.
    C_CSV_File::Bin2Sheet(Gb18030Text(), s, 1);
    for (auto _ : state) {
        CMyArray<char> out;
        C_CSV_File::Sheet2Bin(s, out);
        benchmark::DoNotOptimize(out.GetData());
    }
}
BENCHMARK(BM_CsvWrite)->Unit(benchmark::kMillisecond);

// A thousand named doubles. The names are formatted in the constructor, so listing them during a
// save or load costs no formatting.
struct Wide : CAutoSaveClassData2 {
    double values[1000] = {};
    char names[1000][16];
    Wide() {
        for (int i = 0; i < 1000; ++i) std::snprintf(names[i], sizeof names[i], "m_f%d", i);
    }
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        for (int i = 0; i < 1000; ++i) ProcessNamedData(names[i], values[i], d);
        EndListing(d);
    }
};

}  // namespace
// Stands at global scope, so the unnamed namespace is closed before it and reopened after it. Wide
// stays visible here because this is the same translation unit.
ZR_DECLARE_CLASS_TEXT("class Wide", Wide)
namespace {

void BM_AreaSaveLoad(benchmark::State& state) {
    Wide w;
    for (auto _ : state) {
        CBuffer blob;
        w.SaveAllClassParameterToHashOptInMem(blob);
        w.LoadAllClassParameterFromHashOptInMem(blob);
        benchmark::DoNotOptimize(blob.GetBuffer());
    }
}
BENCHMARK(BM_AreaSaveLoad)->Unit(benchmark::kMicrosecond);

// The same records written and read straight through the hash store.
void BM_BareStoreSaveLoad(benchmark::State& state) {
    Wide w;
    CBuffer sample;
    // Takes the records from a real save of Wide, so the bare store handles the same data as the
    // area benchmark.
    w.SaveAllClassParameterToHashOptInMem(sample);
    CHashOpt filled;
    filled.LoadFromMem(sample);
    for (auto _ : state) {
        // The store is copied afresh in each iteration, and that copy is part of the measured
        // time.
        CHashOpt s(filled);
        CBuffer blob;
        s.SaveToMem(blob);
        CHashOpt back;
        back.LoadFromMem(blob);
        benchmark::DoNotOptimize(back.GetRecordCount());
    }
}
BENCHMARK(BM_BareStoreSaveLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
