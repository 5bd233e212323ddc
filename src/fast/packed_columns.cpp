// Count columns packed four genotypes a byte (packed_columns.h).

#include "packed_columns.h"

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

constexpr unsigned missing_code = 3U;
constexpr std::size_t per_byte = 4;

// The two-bit code of a count; `bad` gains a bit for a count that is none
// of 0, 1, 2 and missing (a negative count is a large unsigned one).
unsigned count_code(int v, unsigned &bad) {
    if (v == missing_genotype)
        return missing_code;
    const auto u = static_cast<unsigned>(v);
    bad |= u > 2U ? 1U : 0U;
    return u & 3U;
}

} // namespace

std::size_t packed_column_bytes(std::size_t n) {
    return (n + per_byte - 1) / per_byte;
}

// Every value is coded and the column judged once at its end, which keeps
// the loop free of early exits.
bool pack_count_column(const int *from, std::size_t n, std::uint8_t *to) {
    unsigned bad = 0;
    std::size_t r = 0;
    for (; r + per_byte <= n; r += per_byte) {
        const unsigned byte = count_code(from[r], bad) | (count_code(from[r + 1], bad) << 2U) |
                              (count_code(from[r + 2], bad) << 4U) |
                              (count_code(from[r + 3], bad) << 6U);
        to[r / per_byte] = static_cast<std::uint8_t>(byte);
    }
    if (r < n) {
        const std::size_t last = r / per_byte;
        unsigned byte = 0;
        for (unsigned shift = 0; r < n; ++r, shift += 2U)
            byte |= count_code(from[r], bad) << shift;
        to[last] = static_cast<std::uint8_t>(byte);
    }
    return bad == 0;
}

void unpack_count_column(const std::uint8_t *from, std::size_t n, int *to) {
    for (std::size_t r = 0; r < n; ++r) {
        const unsigned shift = 2U * static_cast<unsigned>(r % per_byte);
        const unsigned code = (static_cast<unsigned>(from[r / per_byte]) >> shift) & 3U;
        to[r] = code == missing_code ? missing_genotype : static_cast<int>(code);
    }
}

} // namespace tolvane_fast
