// Fuzz target: every input decodes into a complete call of `em`, with each
// array exactly as long as its count says, so that the sanitizers see any
// access beyond it. An invalid table must give a pass counter of 0 and
// leave everything else untouched, with no scratch requested; a valid one
// must give exactly the results of the plain transcription, after at most
// the passes its small pass limit allows.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "em_call.h"
#include "em_codec.h"
#include "r_alloc_recorder.h"

namespace {

void require(bool ok, const char *what, const std::string &detail = "") {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_em: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const em_call input = decode_call(data, size);
    em_call shipped = input;
    r_alloc_recorder::reset();
    run_em(shipped);

    if (!table_is_valid(input)) {
        em_call untouched = input;
        untouched.pass_count = 0;
        require(shipped.pass_count == 0, "an invalid table did not give pass_count 0");
        require(bit_difference(shipped, untouched).empty(), "an invalid table changed",
                bit_difference(shipped, untouched));
        require(r_alloc_recorder::requests().empty(), "an invalid table requested scratch");
    } else {
        em_call plain = input;
        run_oracle(plain);
        require(bit_difference(shipped, plain).empty(),
                "em differs from the transcription:", bit_difference(shipped, plain));
        require(r_alloc_recorder::requests().size() == 4, "a valid call did not make 4 requests");
        const int limit = input.max_pass < 2 ? 1 : input.max_pass;
        require(shipped.pass_count >= 2 && shipped.pass_count <= limit + 1,
                "the pass counter left its range");
    }
    r_alloc_recorder::reset();
    return 0;
}
