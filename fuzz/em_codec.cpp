/*
 * Turns raw bytes into a call of `em` and back, and judges whether the table in such a call is
 * valid. Decoding never fails: a cursor moves through the bytes, and whatever it yields becomes a
 * call, valid or not. The encoder must write the fields in the very order the decoder takes them,
 * since nothing in the bytes marks where a field begins. The validity check works on the decoded
 * call alone and relies on its arrays being as long as the counts say.
 */
#include "em_codec.h"

#include <algorithm>
#include <cstring>

namespace {

class reader {
  public:
    reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    template <typename T> T take() {
        T x{};
        // Near the end only the bytes left are copied, so an int32 with two bytes remaining keeps
        // zeros in its last two bytes in memory.
        const std::size_t n = std::min(sizeof x, size_);
        // With no bytes left the data pointer may be null, which memcpy does not allow even for a
        // length of 0.
        if (n > 0)
            std::memcpy(&x, data_, n);
        data_ += n;
        size_ -= n;
        return x;
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
};

template <typename T> void put(std::vector<std::uint8_t> &out, T x) {
    std::uint8_t bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    out.insert(out.end(), bytes, bytes + sizeof x);
}

bool fits_int8(const std::vector<int> &v) {
    return std::all_of(v.begin(), v.end(), [](int x) { return x >= -128 && x <= 127; });
}

} // namespace

em_call decode_call(const std::uint8_t *data, std::size_t size) {
    reader in(data, size);
    em_call c;
    c.n_pairs = in.take<std::int8_t>();
    c.n_subjects = in.take<std::int8_t>();
    c.n_haps = in.take<std::int8_t>();
    c.max_pass = in.take<std::int8_t>();
    const std::uint8_t widths = in.take<std::uint8_t>();
    c.converged = in.take<std::int32_t>();
    c.tolerance = in.take<double>();
    c.loglik = in.take<double>();
    // Only the array length is clamped: n_pairs = -3 gives empty pair arrays but stays -3 in the
    // call, so table_is_valid can reject it.
    auto length = [](int count) { return static_cast<std::size_t>(std::max(count, 0)); };
    auto code = [&]() { return (widths & 1) ? in.take<std::int32_t>() : in.take<std::int8_t>(); };
    for (std::size_t k = 0; k < length(c.n_haps); ++k)
        c.hap_freq.push_back(in.take<double>());
    for (std::size_t j = 0; j < length(c.n_pairs); ++j)
        c.pair_weight.push_back(in.take<double>());
    for (std::size_t j = 0; j < length(c.n_pairs); ++j)
        c.pair_post.push_back(in.take<double>());
    for (std::size_t j = 0; j < length(c.n_pairs); ++j)
        c.pair_hap1.push_back(code());
    for (std::size_t j = 0; j < length(c.n_pairs); ++j)
        c.pair_hap2.push_back(code());
    for (std::size_t j = 0; j < length(c.n_pairs); ++j)
        c.pair_subject.push_back(code());
    for (std::size_t s = 0; s < length(c.n_subjects); ++s)
        c.subject_weight.push_back(in.take<std::int8_t>());
    for (std::size_t s = 0; s < length(c.n_subjects); ++s)
        c.subject_npairs.push_back((widths & 2) ? in.take<std::int32_t>() : in.take<std::int8_t>());
    return c;
}

std::vector<std::uint8_t> encode_call(const em_call &c) {
    std::vector<std::uint8_t> out;
    // One width serves all three code arrays, so a single code of 128 makes every code four bytes.
    const bool wide_codes =
        !(fits_int8(c.pair_hap1) && fits_int8(c.pair_hap2) && fits_int8(c.pair_subject));
    const bool wide_npairs = !fits_int8(c.subject_npairs);
    put<std::int8_t>(out, static_cast<std::int8_t>(c.n_pairs));
    put<std::int8_t>(out, static_cast<std::int8_t>(c.n_subjects));
    put<std::int8_t>(out, static_cast<std::int8_t>(c.n_haps));
    put<std::int8_t>(out, static_cast<std::int8_t>(c.max_pass));
    put<std::uint8_t>(out, static_cast<std::uint8_t>((wide_codes ? 1 : 0) | (wide_npairs ? 2 : 0)));
    put<std::int32_t>(out, c.converged);
    put(out, c.tolerance);
    put(out, c.loglik);
    for (double x : c.hap_freq)
        put(out, x);
    for (double x : c.pair_weight)
        put(out, x);
    for (double x : c.pair_post)
        put(out, x);
    for (const std::vector<int> *codes : {&c.pair_hap1, &c.pair_hap2, &c.pair_subject})
        for (int x : *codes) {
            if (wide_codes)
                put<std::int32_t>(out, x);
            else
                put<std::int8_t>(out, static_cast<std::int8_t>(x));
        }
    for (int x : c.subject_weight)
        put<std::int8_t>(out, static_cast<std::int8_t>(x));
    for (int x : c.subject_npairs) {
        if (wide_npairs)
            put<std::int32_t>(out, x);
        else
            put<std::int8_t>(out, static_cast<std::int8_t>(x));
    }
    return out;
}

bool table_is_valid(const em_call &c) {
    if (c.n_pairs < 0 || c.n_subjects < 0 || c.n_haps < 0)
        return false;
    // Rows must be grouped by subject in order: subject_npairs of {2, 1} requires pair_subject of
    // {1, 1, 2}.
    long long row = 0;
    for (int s = 0; s < c.n_subjects; ++s) {
        if (c.subject_npairs[s] < 0)
            return false;
        // The bound is tested before pair_subject is read, so a huge count ends the loop at
        // n_pairs.
        for (int k = 0; k < c.subject_npairs[s]; ++k, ++row)
            if (row >= c.n_pairs || c.pair_subject[row] != s + 1)
                return false;
    }
    // Catches rows left over after the last subject.
    if (row != c.n_pairs)
        return false;
    for (int j = 0; j < c.n_pairs; ++j)
        if (c.pair_hap1[j] < 1 || c.pair_hap1[j] > c.n_haps || c.pair_hap2[j] < 1 ||
            c.pair_hap2[j] > c.n_haps)
            return false;
    return true;
}
