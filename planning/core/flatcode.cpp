/*
 * Packs matrices into one column plus a section table, and rebuilds them from the two. Packing
 * appends and unpacking advances the caller's s and p, so several records can share a column when
 * they are read back in the order written. A failed unpack leaves the earlier fields already
 * replaced.
 */
#include "planning/core/flatcode.h"

#include <climits>

#include "planning/core/rterror.h"

void FlatCodeFields(const CEmxReal* const* fields, int nFields, std::vector<PackSection>& sections,
                    std::vector<double>& X) {
    // Starts from the elements X already holds, since the total is also the size to reserve.
    int64_t total = static_cast<int64_t>(X.size());
    for (int k = 0; k < nFields; ++k) {
        const CEmxReal* f = fields[k];
        const int64_t count = static_cast<int64_t>(f->Rows()) * f->Cols();
        if (__builtin_add_overflow(total, count, &total)) rtIntegerOverflowError(ZR_RT_HERE);
        sections.push_back(PackSection{{f->Rows(), f->Cols()}, count});
    }
    X.reserve(static_cast<size_t>(total));
    for (int k = 0; k < nFields; ++k) X.insert(X.end(), fields[k]->Data(), fields[k]->Data() + fields[k]->Numel());
}

void UnFlatCodeFields(CEmxReal* const* fields, int nFields, const std::vector<PackSection>& sections, size_t* s,
                      const double* X, int64_t nX, int64_t* p) {
    for (int k = 0; k < nFields; ++k) {
        if (*s >= sections.size())
            rtIndexError64(ZR_RT_HERE, static_cast<int64_t>(*s) + 1, 1, static_cast<int64_t>(sections.size()),
                           "iSection_2_PackData");
        const PackSection& e = sections[(*s)++];
        if (e.Count > 0 && (e.Count > nX - *p || *p >= nX))
            rtIndexError64(ZR_RT_HERE, *p + e.Count, 1, nX, "X");
        // Bounding both sizes by INT_MAX first keeps their product within 64 bits. A negative
        // Count, which skips the range check above, cannot equal that product and fails here.
        if (e.Size[0] < 0 || e.Size[1] < 0 || e.Size[0] > INT_MAX || e.Size[1] > INT_MAX ||
            e.Size[0] * e.Size[1] != e.Count)
            rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(e.Count), static_cast<int>(e.Size[0] * e.Size[1]));
        fields[k]->Assign(static_cast<int>(e.Size[0]), static_cast<int>(e.Size[1]), e.Count > 0 ? X + *p : nullptr);
        *p += e.Count;
    }
}
