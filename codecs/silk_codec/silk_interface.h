// The SILK codec's public interface: seven entry points, two control records
// and the error codes.
//
// The caller owns both codec states (blocks of the size the size queries
// report, aligned like any malloc'd block) and both control records. The codec
// keeps no pointer to them between calls and allocates nothing. A state is
// used by one thread at a time; different states are independent.
#pragma once

#include <cstdint>

// Error codes: 0 is success. Several steps add their codes, so a result may be
// a sum of them.
enum : int32_t {
    silk_err_sample_count = -1,     // encode: input not whole 10 ms, negative, or over one packet
    silk_err_api_rate = -2,         // encode: API rate or maximum internal rate not in its list
    silk_err_packet_size = -3,      // encoder configuration: packet not 20/40/60/80/100 ms
    silk_err_output_room = -4,      // frame encoder: the packet does not fit the caller's room
    silk_err_loss_rate = -5,        // encoder configuration: loss percentage outside 0..100
    silk_err_complexity = -6,       // encoder configuration: complexity not 0, 1 or 2
    silk_err_fec_flag = -7,         // encoder configuration: in-band FEC flag not 0 or 1
    silk_err_dtx_flag = -8,         // encoder configuration: DTX flag not 0 or 1
    silk_err_encoder_fault = -9,    // frame encoder: the range coder failed
    silk_err_decoder_rate = -10,    // decode: API rate outside 8000..48000
    silk_err_payload_size = -11,    // decode: payload longer than 1024 bytes (frame concealed)
    silk_err_payload_corrupt = -12, // decode: the range decoder failed (frame concealed)
};

// Longest payload the decoder reads, in bytes.
constexpr int32_t silk_max_payload_bytes = 1024;

// Encoder settings, written by the caller and checked by every encode call.
struct silk_core_encoder_control {
    int32_t api_sample_rate;          // Hz: 8000, 12000, 16000, 24000, 32000, 44100, 48000
    int32_t max_internal_sample_rate; // Hz: 8000, 12000, 16000, 24000
    int32_t packet_size;              // samples at the API rate: 20, 40, 60, 80 or 100 ms
    int32_t bit_rate;                 // bit/s, limited to 5000..100000 before use
    int32_t packet_loss_percentage;   // 0..100
    int32_t complexity;               // 0, 1 or 2
    int32_t use_inband_fec;           // 0 or 1
    int32_t use_dtx;                  // 0 or 1
};

// Decoder settings and results.
struct silk_core_decoder_control {
    int32_t api_sample_rate;      // in: Hz, 8000..48000
    int32_t frame_size;           // out: samples per 20 ms frame at the API rate
    int32_t frames_per_packet;    // out: frames of the last payload decoded to its end
    int32_t more_internal_frames; // out: 1 when the payload holds a further frame
    int32_t inband_fec_offset;    // out: 0, or 1 or 2 packets later carry redundancy
};

// Bytes of the encoder state block.
int32_t silk_core_encoder_size(int32_t* size);

// Resets the encoder state and fills the control record from it.
int32_t silk_core_encoder_init(void* encoder_state, silk_core_encoder_control* control);

// Encodes sample_count samples at the API rate. byte_count holds the output's
// capacity on entry and the bytes of the finished packet on return (0 when no
// packet was finished).
int32_t silk_core_encode(void* encoder_state, const silk_core_encoder_control* control,
                         const int16_t* samples, int32_t sample_count, uint8_t* output,
                         int16_t* byte_count);

// Bytes of the decoder state block.
int32_t silk_core_decoder_size(int32_t* size);

// Resets the decoder state.
int32_t silk_core_decoder_init(void* decoder_state);

// Decodes (or conceals, when lost is 1) one 20 ms frame into output, which
// must hold api_sample_rate / 50 samples. sample_count receives the samples
// written. While control->more_internal_frames is 1 on return, call again with
// the same payload for its next frame.
int32_t silk_core_decode(void* decoder_state, silk_core_decoder_control* control, int32_t lost,
                         const uint8_t* payload, int32_t payload_length, int16_t* output,
                         int16_t* sample_count);
