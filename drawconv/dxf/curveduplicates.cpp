#include "drawconv/dxf/curveduplicates.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Cells of the first point. Values are mapped by g(v) = v on [-1, 1] and
// sign(v) (1 + ln |v|) beyond: g is continuous, monotone and 1-Lipschitz, and
// two values that are the same (absolute 1e-6 on [-1, 1], relative 1e-6
// beyond) differ by at most about 1.0000011e-6 in g. With cells of 4e-6 the
// same value lies in its own cell or a neighbouring one.
constexpr double kCell = 4e-6;

int64_t CellOf(double v) {
    const double a = std::fabs(v);
    const double g = a <= 1 ? v : std::copysign(1 + std::log(a), v);
    return static_cast<int64_t>(std::floor(g / kCell));
}

struct Key {
    int32_t craft;
    int32_t count;
    int64_t cx;
    int64_t cy;
    bool operator==(const Key& o) const { return craft == o.craft && count == o.count && cx == o.cx && cy == o.cy; }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(k.craft)) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.count)) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.cx) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.cy) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

}  // namespace

void RemoveDuplicateCurves(CMyArray<IC_My2DFileTranslate::t2DCurve>& curves) {
    const int n = curves.GetSize();
    if (n < 2) return;
    std::unordered_map<Key, std::vector<int>, KeyHash> index;
    index.reserve(static_cast<size_t>(n));
    std::vector<int> kept;
    kept.reserve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const IC_My2DFileTranslate::t2DCurve& c = curves[j];
        const int count = c.cPoints.GetSize();
        bool indexable = true;
        Key key{c.iCraft, count, 0, 0};
        if (count > 0) {
            const double x = c.cPoints[0].m_Val[0];
            const double y = c.cPoints[0].m_Val[1];
            // A first point that is not finite is never the same as anything.
            indexable = std::isfinite(x) && std::isfinite(y);
            if (indexable) {
                key.cx = CellOf(x);
                key.cy = CellOf(y);
            }
        }
        bool repeated = false;
        if (indexable) {
            for (int64_t dx = -1; dx <= 1 && !repeated; ++dx) {
                for (int64_t dy = -1; dy <= 1 && !repeated; ++dy) {
                    if (count == 0 && (dx != 0 || dy != 0)) continue;
                    const auto it = index.find(Key{key.craft, key.count, key.cx + dx, key.cy + dy});
                    if (it == index.end()) continue;
                    for (int i : it->second) {
                        if (curves[i].IsSame(c)) {
                            repeated = true;
                            break;
                        }
                    }
                }
            }
        }
        if (repeated) continue;
        kept.push_back(j);
        if (indexable) index[key].push_back(j);
    }
    if (static_cast<int>(kept.size()) == n) return;
    CMyArray<IC_My2DFileTranslate::t2DCurve> result;
    result.SetArraySize(static_cast<int>(kept.size()));
    for (size_t k = 0; k < kept.size(); ++k) result[static_cast<int>(k)] = curves[kept[k]];
    curves = result;
}
