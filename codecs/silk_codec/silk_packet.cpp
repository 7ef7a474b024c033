/*
 * Codes one speech frame to and from a range-coded bitstream: a fixed sequence of side-information
 * indices, the excitation pulses, then a few trailing flags. Writer and reader mirror each other
 * symbol for symbol, with the same tables in the same order, so a change on one side has to be
 * matched on the other. Pulses are split into blocks whose magnitudes go through a binary tree of
 * sums, with low bits and signs sent separately. The frame-level reader turns the decoded indices
 * into gains, filter coefficients and pitch data, and updates the decoder state that the next
 * frame depends on. Failures are recorded in the range coder's error field, which callers test
 * after a call.
 */
#include "codecs/silk_codec/silk_packet.h"

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"

namespace {

// Largest node total each shell level can split (its children's limits).
constexpr int32_t shell_level_max[4] = {6, 8, 12, 18};
// Indexed by tree level, 0 for splitting a pair up to 3 for the whole block. Within a level,
// silk_shell_offsets[total] finds the table that belongs to a node of that total.
const uint16_t* const shell_tables[4] = {silk_shell_split_cdf_0, silk_shell_split_cdf_1,
                                         silk_shell_split_cdf_2, silk_shell_split_cdf_3};

// Keeps the first code reported, so a later failure that merely follows from it cannot hide the
// original cause.
void fail(silk_core_range_coder* rc, int32_t code)
{
    if (rc->error == 0) {
        rc->error = code;
    }
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Two-symbol table of a sign: {0, p, 65535}.
void sign_cdf(uint16_t* cdf, int32_t signal_type, int32_t quant_offset_type, int32_t rate_level)
{
    cdf[0] = 0;
    // Nine rate levels for each of the four type/offset pairs: signal type 1, offset type 0 and
    // rate level 3 give entry 9 * 2 + 3 = 21. Symbol 0 stands for a negative pulse and symbol 1
    // for a positive one.
    cdf[1] = silk_sign_table[9 * (2 * signal_type + quant_offset_type) + rate_level];
    cdf[2] = 65535;
}

// ---- shell coding ----

void write_split(silk_core_range_coder* rc, int32_t level, int32_t left, int32_t total)
{
    // An empty node has two empty children, so no symbol is spent on it; read_split skips the same
    // nodes. The right child is not sent either, since it equals total minus left.
    if (total > 0) {
        silk_core_rc_encode(rc, left, shell_tables[level] + silk_shell_offsets[total]);
    }
}

// Left child of a node of the given total; 0 for an empty node.
inline __attribute__((always_inline)) int32_t read_split(silk_core_range_coder* rc, int32_t level, int32_t total)
{
    // After an error each further split yields 0 without touching the coder, so a tree walk can
    // run to its end without testing for errors itself.
    if (total <= 0 || rc->error != 0) {
        return 0;
    }
    // A decoded left child may be as large as its parent, which can exceed what the next level
    // down has tables for. A total of 18 split as 18 and 0 is caught here at level 2, whose limit
    // is 12, before it is used as a table offset.
    if (total > shell_level_max[level]) {
        fail(rc, silk_rc_err_symbol);
        return 0;
    }
    return silk_core_rc_decode_inline(rc, shell_tables[level] + silk_shell_offsets[total], total >> 1);
}

// Partial sums of a 16-value block: q1 over pairs, q2 over fours, q3 over eights and q4 over the
// whole block. The two children of node i at one level are nodes 2 * i and 2 * i + 1 of the level
// below.
struct shell_sums {
    int32_t q1[8], q2[4], q3[2], q4;
};

// Expects magnitudes, not signed values; with mixed signs the sums would cancel and a left child
// could exceed its parent.
void sum_tree(const int32_t* p, shell_sums* s)
{
    for (int i = 0; i < 8; ++i) {
        s->q1[i] = p[2 * i] + p[2 * i + 1];
    }
    for (int i = 0; i < 4; ++i) {
        s->q2[i] = s->q1[2 * i] + s->q1[2 * i + 1];
    }
    s->q3[0] = s->q2[0] + s->q2[1];
    s->q3[1] = s->q2[2] + s->q2[3];
    s->q4 = s->q3[0] + s->q3[1];
}

// The limits have to agree with shell_level_max, because read_split rejects any node above them.
bool within_shell_limits(const shell_sums& s)
{
    for (int32_t v : s.q1) {
        if (v > 6) return false;
    }
    for (int32_t v : s.q2) {
        if (v > 8) return false;
    }
    return s.q3[0] <= 12 && s.q3[1] <= 12 && s.q4 <= 18;
}

}  // namespace

int32_t silk_core_rate_khz(int32_t rate_index)
{
    // The mask keeps any index inside the table, so the bitstream reader has to reject values
    // above 3 before it calls this.
    static const int32_t khz[4] = {8, 12, 16, 24};
    return khz[rate_index & 3];
}

int32_t silk_core_rate_index(int32_t internal_khz)
{
    // Inverse of silk_core_rate_khz for its four rates; any other value maps to index 3.
    return internal_khz == 8 ? 0 : (internal_khz == 12 ? 1 : (internal_khz == 16 ? 2 : 3));
}

// Signal type 0 is the type that carries pitch data throughout this code. 8 kHz has its own pair
// of codebooks, and the three higher rates share the other pair.
const silk_core_nlsf_codebook* silk_core_nlsf_codebook_for(int32_t internal_khz, int32_t signal_type)
{
    if (internal_khz == 8) {
        return signal_type == 0 ? &silk_nlsf_cb_nb_voiced : &silk_nlsf_cb_nb_unvoiced;
    }
    return signal_type == 0 ? &silk_nlsf_cb_wb_voiced : &silk_nlsf_cb_wb_unvoiced;
}

void silk_core_pitch_lags_from_index(int32_t lag_index, int32_t contour_index, int32_t* lags, int32_t fs)
{
    // fs is in kHz, so 2 * fs is a 2 ms minimum lag in samples. At 16 kHz a lag index of 10 gives
    // 32 + 10 = 42, and the contour then adds a separate offset for each of the four subframes.
    const int32_t lag = 2 * fs + lag_index;
    for (int k = 0; k < 4; ++k) {
        lags[k] = lag + (fs == 8 ? silk_contour_nb[k][contour_index] : silk_contour[k][contour_index]);
    }
}

// ============================================================================
// Writing
// ============================================================================

namespace {
void write_shell_sums(silk_core_range_coder* rc, const int32_t* p, const shell_sums& s);
}  // namespace

void silk_core_write_shell(silk_core_range_coder* rc, const int32_t* p)
{
    shell_sums s;
    sum_tree(p, &s);
    write_shell_sums(rc, p, s);
}

namespace {

void write_shell_sums(silk_core_range_coder* rc, const int32_t* p, const shell_sums& s)
{
    // Depth-first order, left subtree before right. The reader needs a node's total before it can
    // pick the table for its split, so parents precede children, and silk_core_read_shell has to
    // visit the nodes in the same sequence.
    write_split(rc, 3, s.q3[0], s.q4);
    write_split(rc, 2, s.q2[0], s.q3[0]);
    write_split(rc, 1, s.q1[0], s.q2[0]);
    write_split(rc, 0, p[0], s.q1[0]);
    write_split(rc, 0, p[2], s.q1[1]);
    write_split(rc, 1, s.q1[2], s.q2[1]);
    write_split(rc, 0, p[4], s.q1[2]);
    write_split(rc, 0, p[6], s.q1[3]);
    write_split(rc, 2, s.q2[2], s.q3[1]);
    write_split(rc, 1, s.q1[4], s.q2[2]);
    write_split(rc, 0, p[8], s.q1[4]);
    write_split(rc, 0, p[10], s.q1[5]);
    write_split(rc, 1, s.q1[6], s.q2[3]);
    write_split(rc, 0, p[12], s.q1[6]);
    write_split(rc, 0, p[14], s.q1[7]);
}

}  // namespace

void silk_core_write_signs(silk_core_range_coder* rc, const int8_t* pulses, int32_t length,
                           int32_t signal_type, int32_t quant_offset_type, int32_t rate_level)
{
    uint16_t cdf[3];
    sign_cdf(cdf, signal_type, quant_offset_type, rate_level);
    for (int32_t i = 0; i < length; ++i) {
        // A zero has no sign, and the reader already knows from the magnitudes which positions are
        // zero.
        if (pulses[i] != 0) {
            silk_core_rc_encode(rc, pulses[i] > 0 ? 1 : 0, cdf);
        }
    }
}

void silk_core_write_pulses(silk_core_range_coder* rc, int32_t signal_type, int32_t quant_offset_type,
                            const int8_t* pulses, int32_t length)
{
    const int32_t blocks = length / silk_shell_block;
    int32_t counts[silk_max_frame_length / silk_shell_block];
    int32_t planes[silk_max_frame_length / silk_shell_block];
    int32_t shifted[silk_max_frame_length];
    shell_sums sums[silk_max_frame_length / silk_shell_block];

    // Halve each block until its sums fit the shell coder.
    for (int32_t b = 0; b < blocks; ++b) {
        // Works on a copy of the magnitudes, because the original pulses are needed again for the
        // low bits and signs.
        int32_t* m = shifted + b * silk_shell_block;
        for (int32_t i = 0; i < silk_shell_block; ++i) {
            const int32_t v = pulses[b * silk_shell_block + i];
            m[i] = v < 0 ? -v : v;
        }
        int32_t nls = 0;
        shell_sums s;
        // Ends at the latest when each magnitude is 0 or 1, since the sums are then at most 2, 4,
        // 8 and 16 and fit. A lone 23 goes 23, 11, 5 and stops with two planes, as 5 is within the
        // pair limit of 6.
        for (;;) {
            sum_tree(m, &s);
            if (within_shell_limits(s)) {
                break;
            }
            for (int32_t i = 0; i < silk_shell_block; ++i) {
                m[i] >>= 1;
            }
            ++nls;
        }
        counts[b] = s.q4;
        planes[b] = nls;
        sums[b] = s;
    }

    // Cheapest rate level, the lower one on a tie.
    int32_t best_level = 0;
    int32_t best_cost = INT32_MAX;
    int32_t symbols[silk_max_frame_length / silk_shell_block];
    for (int32_t b = 0; b < blocks; ++b) {
        // A block with shifted-out planes starts with the escape symbol, so that is the symbol to
        // price here. Its remaining count symbols use table 9 whichever level wins and therefore
        // do not affect the choice.
        symbols[b] = planes[b] > 0 ? silk_pulse_escape : counts[b];
    }
    // Levels 0 to 8 are the selectable ones; the tenth count table is reserved for symbols that
    // follow an escape.
    for (int32_t k = 0; k < 9; ++k) {
        int32_t cost = silk_rate_level_bits_q6[signal_type][k];
        for (int32_t b = 0; b < blocks; ++b) {
            cost += silk_pulse_count_bits_q6[k][symbols[b]];
        }
        if (cost < best_cost) {
            best_cost = cost;
            best_level = k;
        }
    }
    silk_core_rc_encode(rc, best_level, silk_rate_level_cdf[signal_type]);

    for (int32_t b = 0; b < blocks; ++b) {
        if (planes[b] == 0) {
            silk_core_rc_encode(rc, counts[b], silk_pulse_count_cdf[best_level]);
        } else {
            // One escape is sent per plane, then the reduced count. Three planes become an escape
            // from the level's table, two escapes from table 9 and the count from table 9, and the
            // reader recovers the plane number by counting escapes.
            silk_core_rc_encode(rc, silk_pulse_escape, silk_pulse_count_cdf[best_level]);
            for (int32_t j = 0; j < planes[b] - 1; ++j) {
                silk_core_rc_encode(rc, silk_pulse_escape, silk_pulse_count_cdf[9]);
            }
            silk_core_rc_encode(rc, counts[b], silk_pulse_count_cdf[9]);
        }
    }
    // Counts, tree splits, low bits and signs are each written for all blocks before the next kind
    // begins, which is the order the reader's separate passes expect.
    for (int32_t b = 0; b < blocks; ++b) {
        if (counts[b] > 0) {
            write_shell_sums(rc, shifted + b * silk_shell_block, sums[b]);
        }
    }
    for (int32_t b = 0; b < blocks; ++b) {
        if (planes[b] == 0) {
            continue;
        }
        for (int32_t i = 0; i < silk_shell_block; ++i) {
            const int32_t v = pulses[b * silk_shell_block + i];
            const int32_t mag = v < 0 ? -v : v;
            // Highest shifted-out bit first, because the reader rebuilds each value by doubling
            // and adding. For 23 with two planes the bits are 1 and 1, taking 5 to 11 and then to
            // 23.
            for (int32_t j = planes[b] - 1; j >= 0; --j) {
                silk_core_rc_encode(rc, (mag >> j) & 1, silk_low_bit_cdf);
            }
        }
    }
    // Signs, skipping the blocks without pulses (a block's count is 0 only
    // when all its magnitudes are 0).
    uint16_t cdf[3];
    sign_cdf(cdf, signal_type, quant_offset_type, best_level);
    for (int32_t b = 0; b < blocks; ++b) {
        if (counts[b] == 0 && planes[b] == 0) {
            continue;
        }
        const int8_t* q = pulses + b * silk_shell_block;
        for (int32_t i = 0; i < silk_shell_block; ++i) {
            if (q[i] != 0) {
                silk_core_rc_encode(rc, q[i] > 0 ? 1 : 0, cdf);
            }
        }
    }
    // Covers positions past the last whole block. When the length is a multiple of the block size
    // the remaining length is 0 and nothing is written.
    silk_core_write_signs(rc, pulses + blocks * silk_shell_block, length - blocks * silk_shell_block, signal_type,
                          quant_offset_type, best_level);
}

void silk_core_write_frame_indices(silk_core_range_coder* rc, const silk_core_frame_indices* ix,
                                   int32_t internal_khz, int32_t first_frame,
                                   int32_t* prev_type_offset, const int8_t* pulses, int32_t length)
{
    // Check every index against its alphabet before coding anything.
    const int32_t st = ix->signal_type;
    bool ok = in_range(st, 0, 1) && in_range(ix->quant_offset_type, 0, 1) &&
              in_range(ix->nlsf_interp_q2, 0, 4) && in_range(ix->seed, 0, 3) &&
              in_range(ix->vad_flag, 0, 1) && in_range(*prev_type_offset, 0, 3) &&
              length == 20 * internal_khz && length <= silk_max_frame_length;
    // The first frame codes an absolute gain index, later frames a difference, so the two cases
    // have different alphabets. Subframes 1 to 3 are coded as differences in either case.
    ok = ok && in_range(ix->gain_indices[0], 0, first_frame ? silk_gain_levels - 1 : silk_delta_gain_symbols - 1);
    for (int k = 1; k < 4; ++k) {
        ok = ok && in_range(ix->gain_indices[k], 0, silk_delta_gain_symbols - 1);
    }
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(internal_khz, ok ? st : 0);
    for (int32_t s = 0; ok && s < cb->stage_count; ++s) {
        ok = in_range(ix->nlsf_indices[s], 0, cb->stages[s].vector_count - 1);
    }
    if (ok && st == 0) {
        // Pitch fields are tested for signal type 0 alone, since they are not written for the
        // other type and may hold anything there. At 16 kHz the lag index may run from 0 to 256.
        ok = in_range(ix->lag_index, 0, 16 * internal_khz) &&
             in_range(ix->contour_index, 0, internal_khz == 8 ? 10 : 33) &&
             in_range(ix->ltp_periodicity_index, 0, 2) && in_range(ix->ltp_scale_index, 0, 2);
        // The ok test in the loop condition matters: the periodicity index selects the codebook
        // size and must have passed its own range check first.
        for (int k = 0; ok && k < 4; ++k) {
            ok = in_range(ix->ltp_indices[k], 0, silk_ltp_codebook_sizes[ix->ltp_periodicity_index] - 1);
        }
    }
    // Rejection happens before the first symbol, so the stream gains no partial frame and
    // *prev_type_offset keeps its value.
    if (!ok) {
        fail(rc, silk_rc_err_symbol);
        return;
    }

    const int32_t rate_index = silk_core_rate_index(internal_khz);
    // The rate is sent once, with the first frame; the reader carries it over for the frames that
    // follow.
    if (first_frame) {
        silk_core_rc_encode(rc, rate_index, silk_rate_cdf);
    }
    // Type and offset are packed into one symbol, so type 1 with offset 1 is 3. After the first
    // frame its table depends on the previous frame's symbol, which is why the caller must pass
    // the same *prev_type_offset from frame to frame.
    const int32_t joint = 2 * st + ix->quant_offset_type;
    silk_core_rc_encode(rc, joint, first_frame ? silk_type_cdf : silk_type_joint_cdf[*prev_type_offset]);
    *prev_type_offset = joint;

    silk_core_rc_encode(rc, ix->gain_indices[0], first_frame ? silk_gain_cdf[st] : silk_delta_gain_cdf);
    for (int k = 1; k < 4; ++k) {
        silk_core_rc_encode(rc, ix->gain_indices[k], silk_delta_gain_cdf);
    }
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        silk_core_rc_encode(rc, ix->nlsf_indices[s], cb->stages[s].cdf);
    }
    silk_core_rc_encode(rc, ix->nlsf_interp_q2, silk_interp_cdf);
    if (st == 0) {
        silk_core_rc_encode(rc, ix->lag_index, silk_lag_cdfs[rate_index]);
        silk_core_rc_encode(rc, ix->contour_index, internal_khz == 8 ? silk_contour_nb_cdf : silk_contour_cdf);
        silk_core_rc_encode(rc, ix->ltp_periodicity_index, silk_periodicity_cdf);
        for (int k = 0; k < 4; ++k) {
            silk_core_rc_encode(rc, ix->ltp_indices[k], silk_ltp_gain_cdfs[ix->ltp_periodicity_index]);
        }
        silk_core_rc_encode(rc, ix->ltp_scale_index, silk_ltp_scale_cdf);
    }
    silk_core_rc_encode(rc, ix->seed, silk_seed_cdf);
    silk_core_write_pulses(rc, st, ix->quant_offset_type, pulses, length);
    silk_core_rc_encode(rc, ix->vad_flag, silk_vad_cdf);
}

// silk_core_read_frame_indices decodes a terminator directly after the VAD flag, so one has to be
// written after each call of silk_core_write_frame_indices, which leaves it to the caller.
void silk_core_write_terminator(silk_core_range_coder* rc, int32_t terminator)
{
    if (!in_range(terminator, 0, 3)) {
        fail(rc, silk_rc_err_symbol);
        return;
    }
    silk_core_rc_encode(rc, terminator, silk_terminator_cdf);
}

// ============================================================================
// Reading
// ============================================================================

void silk_core_read_shell(int32_t* p, silk_core_range_coder* rc, int32_t total)
{
    // Each right child is computed as parent minus left child, so the 16 outputs add up to total.
    // With a total of 5 and a decoded left child of 2, the right child is 3 and needs no symbol.
    shell_sums s;
    s.q4 = total;
    s.q3[0] = read_split(rc, 3, total);
    s.q3[1] = total - s.q3[0];
    s.q2[0] = read_split(rc, 2, s.q3[0]);
    s.q2[1] = s.q3[0] - s.q2[0];
    s.q1[0] = read_split(rc, 1, s.q2[0]);
    s.q1[1] = s.q2[0] - s.q1[0];
    p[0] = read_split(rc, 0, s.q1[0]);
    p[1] = s.q1[0] - p[0];
    p[2] = read_split(rc, 0, s.q1[1]);
    p[3] = s.q1[1] - p[2];
    s.q1[2] = read_split(rc, 1, s.q2[1]);
    s.q1[3] = s.q2[1] - s.q1[2];
    p[4] = read_split(rc, 0, s.q1[2]);
    p[5] = s.q1[2] - p[4];
    p[6] = read_split(rc, 0, s.q1[3]);
    p[7] = s.q1[3] - p[6];
    s.q2[2] = read_split(rc, 2, s.q3[1]);
    s.q2[3] = s.q3[1] - s.q2[2];
    s.q1[4] = read_split(rc, 1, s.q2[2]);
    s.q1[5] = s.q2[2] - s.q1[4];
    p[8] = read_split(rc, 0, s.q1[4]);
    p[9] = s.q1[4] - p[8];
    p[10] = read_split(rc, 0, s.q1[5]);
    p[11] = s.q1[5] - p[10];
    s.q1[6] = read_split(rc, 1, s.q2[3]);
    s.q1[7] = s.q2[3] - s.q1[6];
    p[12] = read_split(rc, 0, s.q1[6]);
    p[13] = s.q1[6] - p[12];
    p[14] = read_split(rc, 0, s.q1[7]);
    p[15] = s.q1[7] - p[14];
    // A failure midway leaves some leaves decoded and others filled in from the zeros of
    // read_split, so the whole block is cleared.
    if (rc->error != 0) {
        for (int i = 0; i < silk_shell_block; ++i) {
            p[i] = 0;
        }
    }
}

void silk_core_read_signs(silk_core_range_coder* rc, int32_t* pulses, int32_t length, int32_t signal_type,
                          int32_t quant_offset_type, int32_t rate_level)
{
    uint16_t cdf[3];
    sign_cdf(cdf, signal_type, quant_offset_type, rate_level);
    for (int32_t i = 0; i < length; ++i) {
        // Expects non-negative magnitudes. The test for a positive value comes first so that a
        // zero consumes no symbol, matching the writer.
        if (pulses[i] > 0 && silk_core_rc_decode_inline(rc, cdf, silk_sign_start) == 0) {
            pulses[i] = -pulses[i];
        }
    }
}

int32_t silk_core_read_pulses_rc(silk_core_range_coder* rc, int32_t signal_type, int32_t quant_offset_type,
                                 int32_t* pulses, int32_t length)
{
    const int32_t blocks = length / silk_shell_block;
    int32_t counts[silk_max_frame_length / silk_shell_block];
    int32_t planes[silk_max_frame_length / silk_shell_block];

    const int32_t level = silk_core_rc_decode(rc, silk_rate_level_cdf[signal_type], silk_rate_level_start);
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t nls = 0;
        int32_t c = silk_core_rc_decode(rc, silk_pulse_count_cdf[level], silk_pulse_count_start);
        while (c == silk_pulse_escape && rc->error == 0) {
            // Bounds the number of escapes, so a corrupt stream cannot keep this loop running or
            // make the doubling below grow without limit.
            if (++nls > silk_max_low_bit_planes) {
                fail(rc, silk_rc_err_symbol);
                break;
            }
            c = silk_core_rc_decode(rc, silk_pulse_count_cdf[9], silk_pulse_count_start);
        }
        // A failed block is recorded as empty, which makes the passes below skip its splits and
        // low bits.
        counts[b] = rc->error == 0 ? c : 0;
        planes[b] = rc->error == 0 ? nls : 0;
    }
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t* p = pulses + b * silk_shell_block;
        if (counts[b] > 0) {
            silk_core_read_shell(p, rc, counts[b]);
        } else {
            for (int32_t i = 0; i < silk_shell_block; ++i) {
                p[i] = 0;
            }
        }
    }
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t* p = pulses + b * silk_shell_block;
        for (int32_t i = 0; planes[b] > 0 && i < silk_shell_block; ++i) {
            int32_t mag = p[i];
            // Undoes the writer's halving one plane at a time. Positions whose reduced magnitude
            // is 0 are included, since their low bits may still be set.
            for (int32_t j = 0; j < planes[b]; ++j) {
                mag = 2 * mag + silk_core_rc_decode(rc, silk_low_bit_cdf, silk_low_bit_start);
            }
            p[i] = mag;
        }
    }
    silk_core_read_signs(rc, pulses, length, signal_type, quant_offset_type, level);
    // The caller gets either a complete set of pulses or silence, not a partly decoded frame.
    if (rc->error != 0) {
        for (int32_t i = 0; i < length; ++i) {
            pulses[i] = 0;
        }
    }
    return level;
}

void silk_core_read_frame_indices(silk_core_range_coder* rc, silk_core_frame_indices* ix,
                                  int32_t* internal_khz, int32_t first_frame,
                                  int32_t prev_type_offset, int32_t* pulses)
{
    *ix = silk_core_frame_indices{};
    if (first_frame) {
        ix->rate_index = silk_core_rc_decode(rc, silk_rate_cdf, silk_rate_start);
        // Has to precede silk_core_rate_khz, whose mask would silently turn an invalid index into
        // a valid rate. On this early return *internal_khz and the pulses are left untouched.
        if (ix->rate_index > 3) {
            fail(rc, silk_rc_err_rate_index);
        }
        if (rc->error != 0) {
            return;
        }
        *internal_khz = silk_core_rate_khz(ix->rate_index);
    } else {
        ix->rate_index = silk_core_rate_index(*internal_khz);
    }
    const int32_t fs = *internal_khz;
    const int32_t joint = silk_core_rc_decode(
        rc, first_frame ? silk_type_cdf : silk_type_joint_cdf[prev_type_offset & 3], silk_type_start);
    // Splits the joint symbol again: 3 gives type 1 and offset 1, 2 gives type 1 and offset 0.
    ix->signal_type = joint >> 1;
    ix->quant_offset_type = joint & 1;
    const int32_t st = ix->signal_type;

    // No error test follows the individual fields from here on, so the indices may be used only
    // after rc->error has been checked, as silk_core_read_frame_params does.
    ix->gain_indices[0] = first_frame ? silk_core_rc_decode(rc, silk_gain_cdf[st], silk_gain_start)
                                      : silk_core_rc_decode(rc, silk_delta_gain_cdf, silk_delta_gain_start);
    for (int k = 1; k < 4; ++k) {
        ix->gain_indices[k] = silk_core_rc_decode(rc, silk_delta_gain_cdf, silk_delta_gain_start);
    }
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(fs, st);
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        ix->nlsf_indices[s] = silk_core_rc_decode(rc, cb->stages[s].cdf, cb->stages[s].start);
    }
    ix->nlsf_interp_q2 = silk_core_rc_decode(rc, silk_interp_cdf, silk_interp_start);
    if (st == 0) {
        const int32_t ri = silk_core_rate_index(fs);
        ix->lag_index = silk_core_rc_decode(rc, silk_lag_cdfs[ri], silk_lag_starts[ri]);
        ix->contour_index = fs == 8 ? silk_core_rc_decode(rc, silk_contour_nb_cdf, silk_contour_nb_start)
                                    : silk_core_rc_decode(rc, silk_contour_cdf, silk_contour_start);
        ix->ltp_periodicity_index = silk_core_rc_decode(rc, silk_periodicity_cdf, silk_periodicity_start);
        const int32_t per = ix->ltp_periodicity_index;
        for (int k = 0; k < 4; ++k) {
            ix->ltp_indices[k] = silk_core_rc_decode(rc, silk_ltp_gain_cdfs[per], silk_ltp_gain_starts[per]);
        }
        ix->ltp_scale_index = silk_core_rc_decode(rc, silk_ltp_scale_cdf, silk_ltp_scale_start);
    }
    ix->seed = silk_core_rc_decode(rc, silk_seed_cdf, silk_seed_start);
    // A frame is 20 ms, so 16 kHz means 320 pulses; the caller's buffer must hold that many for
    // the rate found in the stream.
    ix->rate_level_index = silk_core_read_pulses_rc(rc, st, ix->quant_offset_type, pulses, 20 * fs);
    ix->vad_flag = silk_core_rc_decode(rc, silk_vad_cdf, silk_vad_start);
    ix->terminator = silk_core_rc_decode(rc, silk_terminator_cdf, silk_terminator_start);
}

void silk_core_read_pulses(silk_core_decoder_state* st, silk_core_frame_params* params, int32_t* pulses,
                           int32_t length)
{
    // The type and offset in params are inputs here and must be set beforehand, because they
    // select the rate-level and sign tables.
    params->rate_level_index = silk_core_read_pulses_rc(&st->range_coder, params->signal_type,
                                                        params->quant_offset_type, pulses, length);
}

void silk_core_read_frame_params(silk_core_decoder_state* st, silk_core_frame_params* params, int32_t* pulses)
{
    silk_core_range_coder* rc = &st->range_coder;
    const int32_t first_frame = st->frames_decoded == 0 ? 1 : 0;
    int32_t fs = st->internal_khz;
    silk_core_frame_indices ix;
    silk_core_read_frame_indices(rc, &ix, &fs, first_frame, st->prev_type_offset, pulses);
    // Up to this point only the range coder in st has changed, so a corrupt frame leaves params
    // and the history used for prediction as they were.
    if (rc->error != 0) {
        return;
    }
    if (first_frame) {
        // Comes before lpc_order and the codebook pointers are read from st, so that the values
        // used below belong to the rate just decoded.
        silk_core_set_decoder_rate(st, fs);
    }
    const int32_t d = st->lpc_order;
    params->signal_type = ix.signal_type;
    params->quant_offset_type = ix.quant_offset_type;
    st->prev_type_offset = 2 * ix.signal_type + ix.quant_offset_type;

    // last_gain_index carries over between frames as the base for the difference-coded gains;
    // first_frame tells the call that the first index is absolute instead.
    silk_core_dequantize_gains(params->gains_q16, ix.gain_indices, &st->last_gain_index, first_frame);

    int32_t nlsf[16];
    silk_core_nlsf_vq_decode(nlsf, ix.signal_type == 0 ? st->nlsf_cb_voiced : st->nlsf_cb_unvoiced,
                             ix.nlsf_indices, d);
    // The value 4 means no interpolation. Forcing it after a reset keeps prev_nlsf_q15 out of this
    // frame's coefficients.
    params->nlsf_interp_q2 = st->after_reset ? 4 : ix.nlsf_interp_q2;
    silk_core_nlsf_to_lpc_stable(params->pred_coef_q12[1], nlsf, d);
    if (params->nlsf_interp_q2 < 4) {
        int32_t nlsf0[16];
        for (int32_t i = 0; i < d; ++i) {
            // Moves from the previous vector toward the new one in quarter steps: 1000 to 2000
            // with factor 1 gives 1000 + (1000 >> 2) = 1250. Set 0 gets the interpolated filter
            // and set 1 the filter of the new vector.
            nlsf0[i] = st->prev_nlsf_q15[i] + (((nlsf[i] - st->prev_nlsf_q15[i]) * params->nlsf_interp_q2) >> 2);
        }
        silk_core_nlsf_to_lpc_stable(params->pred_coef_q12[0], nlsf0, d);
    } else {
        for (int32_t i = 0; i < d; ++i) {
            params->pred_coef_q12[0][i] = params->pred_coef_q12[1][i];
        }
    }
    // Must follow the interpolation above, which still needs the old vector.
    for (int32_t i = 0; i < d; ++i) {
        st->prev_nlsf_q15[i] = nlsf[i];
    }
    // After a loss both filters are bandwidth-expanded. The vector saved for the next frame was
    // stored separately and is not affected.
    if (st->loss_count > 0) {
        silk_core_bwexpand(params->pred_coef_q12[0], d, 63570);
        silk_core_bwexpand(params->pred_coef_q12[1], d, 63570);
    }

    if (ix.signal_type == 0) {
        silk_core_pitch_lags_from_index(ix.lag_index, ix.contour_index, params->pitch_lags, fs);
        params->ltp_periodicity_index = ix.ltp_periodicity_index;
        const int16_t* cb = silk_ltp_codebooks[ix.ltp_periodicity_index];
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < 5; ++j) {
                // Codebook entries are rows of five filter taps, so index 3 takes elements 15 to
                // 19. Each subframe chooses its own row from the codebook shared by the frame.
                params->ltp_coef_q14[5 * k + j] = cb[5 * ix.ltp_indices[k] + j];
            }
        }
        params->ltp_scale_q14 = silk_ltp_scales_q14[ix.ltp_scale_index];
    } else {
        // params may still hold pitch data from an earlier frame, so each pitch field is reset.
        for (int k = 0; k < 4; ++k) {
            params->pitch_lags[k] = 0;
        }
        for (int j = 0; j < 20; ++j) {
            params->ltp_coef_q14[j] = 0;
        }
        params->ltp_periodicity_index = 0;
        params->ltp_scale_q14 = 0;
    }
    params->seed = ix.seed;
    params->rate_level_index = ix.rate_level_index;
    st->vad_flag = ix.vad_flag;
    st->frame_terminator = ix.terminator;

    const int32_t used = silk_core_rc_length(rc);
    // A negative remainder means the decoder consumed more than the buffer holds. The closing
    // check of the range coder runs when the data is used up exactly; a positive remainder leaves
    // bytes for further decoding.
    st->bytes_left = rc->buffer_length - used;
    if (st->bytes_left < 0) {
        // Reported after st and params have been updated, so the caller has to look at rc->error
        // once more after this function returns.
        fail(rc, silk_rc_err_overrun);
    } else if (st->bytes_left == 0) {
        silk_core_rc_check(rc);
    }
}
