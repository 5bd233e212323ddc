// Count columns packed four genotypes a byte: row 4i + r of a column in
// bits 2r and 2r + 1 of its byte i, the counts 0, 1 and 2 as themselves
// and missing_genotype as 3, the unused bits of a column's last byte zero.
// A scan chunk's columns cross to its worker so, a sixteenth of their
// integers.

#ifndef TOLVANE_FAST_PACKED_COLUMNS_H
#define TOLVANE_FAST_PACKED_COLUMNS_H

#include <cstddef>
#include <cstdint>

namespace tolvane_fast {

// The bytes of one packed column of n rows.
std::size_t packed_column_bytes(std::size_t n);

// Packs the n counts at `from` into packed_column_bytes(n) bytes at `to`;
// false if a count is none of 0, 1, 2 and missing_genotype (the bytes are
// then of no use).
bool pack_count_column(const int *from, std::size_t n, std::uint8_t *to);

// The n counts of the packed column at `from`, into `to`.
void unpack_count_column(const std::uint8_t *from, std::size_t n, int *to);

} // namespace tolvane_fast

#endif
