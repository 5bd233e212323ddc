#include "r_alloc_recorder.h"

#include <memory>

namespace {

std::vector<r_alloc_recorder::request> &log_of_requests() {
    static std::vector<r_alloc_recorder::request> log;
    return log;
}

std::vector<std::unique_ptr<char[]>> &blocks() {
    static std::vector<std::unique_ptr<char[]>> held;
    return held;
}

} // namespace

// Like R, a request for no storage returns a null pointer. Every block is
// exactly as large as requested, so AddressSanitizer sees any access past
// its end.
extern "C" char *R_alloc(std::size_t nelem, int eltsize) {
    log_of_requests().push_back({nelem, eltsize});
    const std::size_t bytes = nelem * static_cast<std::size_t>(eltsize);
    if (bytes == 0)
        return nullptr;
    blocks().emplace_back(new char[bytes]);
    return blocks().back().get();
}

namespace r_alloc_recorder {

const std::vector<request> &requests() {
    return log_of_requests();
}

void reset() {
    log_of_requests().clear();
    blocks().clear();
}

} // namespace r_alloc_recorder
