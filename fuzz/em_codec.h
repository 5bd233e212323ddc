// The byte format that the fuzz target decodes into a complete call of
// `em`, and its inverse for writing seed inputs. Fields are read from the
// front; missing bytes read as zeros.
//
//   int8   n_pairs, n_subjects, n_haps, max_pass (a small pass limit)
//   uint8  widths: bit 0, codes are int32 (else int8); bit 1, subject_npairs
//          are int32 (else int8)
//   int32  converged, as preset
//   double tolerance, loglik (raw bits: any value, NaN and infinities too)
//   then, each array as long as its count says (0 for a negative count):
//   double hap_freq[n_haps], pair_weight[n_pairs], pair_post[n_pairs]
//   code   pair_hap1[n_pairs], pair_hap2[n_pairs], pair_subject[n_pairs]
//   int8   subject_weight[n_subjects]
//   npairs subject_npairs[n_subjects]

#ifndef TOLVANE_EM_CODEC_H
#define TOLVANE_EM_CODEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "em_call.h"

em_call decode_call(const std::uint8_t *data, std::size_t size);

// Inverse of decode_call for calls whose values fit the format.
std::vector<std::uint8_t> encode_call(const em_call &c);

// The invariants of a valid table, checked plainly, row by row.
bool table_is_valid(const em_call &c);

#endif
