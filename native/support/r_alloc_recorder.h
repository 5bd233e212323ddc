// A stand-in for R's transient allocator R_alloc, for running `em` outside
// R. It records every request and keeps the storage until reset(), as R
// keeps it until the .C call returns.

#ifndef TOLVANE_R_ALLOC_RECORDER_H
#define TOLVANE_R_ALLOC_RECORDER_H

#include <cstddef>
#include <vector>

namespace r_alloc_recorder {

struct request {
    std::size_t nelem;
    int eltsize;
    bool operator==(const request &other) const {
        return nelem == other.nelem && eltsize == other.eltsize;
    }
};

// The requests since the last reset, in order.
const std::vector<request> &requests();

// Frees the storage handed out and forgets the requests.
void reset();

} // namespace r_alloc_recorder

#endif
