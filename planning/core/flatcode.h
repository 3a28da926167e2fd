// The flat code of the searches' parameter records: the fields of a record,
// in their fixed order, laid end to end in one column of doubles, each field
// column-major, with a table of sections (one per field: its rows and
// columns when flattened and its element count). The table alone rebuilds
// the fields from a column.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"

// One flattened field: its dimensions and element count.
struct PackSection {
    int64_t Size[2];
    int64_t Count;
};

// Appends one section per field to sections and the fields' elements to X,
// in order. The total count is formed in 64 bits; an overflow fails with the
// integer-overflow error.
void FlatCodeFields(const CEmxReal* const* fields, int nFields, std::vector<PackSection>& sections,
                    std::vector<double>& X);

// Rebuilds nFields fields from X, starting at section *s and position *p
// (both 0-based, advanced past what is read). A section beyond the table or
// a range beyond the nX values of X fails with the index error; a section
// whose dimensions are negative or do not multiply to its count fails with
// the size error. Each field takes the section's shape.
void UnFlatCodeFields(CEmxReal* const* fields, int nFields, const std::vector<PackSection>& sections, size_t* s,
                      const double* X, int64_t nX, int64_t* p);
