// SDP bodies through the opus rewriter: the received direction on the raw
// text, the sent direction on whatever the SDP parser makes of the text, and
// both hooks with bodies of the input's own content type.
#include "codecs/opus_rewriter.h"

#include <pjlib.h>
#include <pjmedia.h>
#include <pjsip-ua/sip_inv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Setup {
    pj_caching_pool cp;
    Setup()
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&cp, nullptr, 0);
    }
};

const char *const kTypes[][2] = {{"application", "sdp"}, {"multipart", "mixed"}, {"text", "plain"}};
const pj_uint32_t kRates[] = {16000, 8000, 48000, 12000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    if (size < 1 || size > 8000)
        return 0;
    const uint8_t mode = data[0];
    pj_pool_t *pool = pj_pool_create(&s.cp.factory, "fuzz", 4000, 4000, nullptr);

    // Received: the text is edited in place and keeps its length.
    std::vector<char> text(data + 1, data + size);
    const std::vector<char> before = text;
    opus_rewriter_rewrite_received(text.data(), text.size(), kRates[mode % 4]);
    if (text.size() != before.size())
        __builtin_trap();

    const char *const *type = kTypes[(mode >> 2) % 3];
    pj_str_t t = pj_str(const_cast<char *>(type[0])), st = pj_str(const_cast<char *>(type[1]));
    pj_str_t content;
    content.ptr = static_cast<char *>(pj_pool_alloc(pool, size));
    content.slen = static_cast<pj_ssize_t>(size - 1);
    std::memcpy(content.ptr, data + 1, size - 1);

    pjsip_rx_data rdata;
    pj_bzero(&rdata, sizeof(rdata));
    rdata.msg_info.msg = pjsip_msg_create(pool, PJSIP_REQUEST_MSG);
    rdata.msg_info.msg->body = pjsip_msg_body_create(pool, &t, &st, &content);
    opus_rewriter_on_rx(&rdata);

    pjsip_tx_data tdata;
    pj_bzero(&tdata, sizeof(tdata));
    tdata.pool = pool;
    tdata.msg = pjsip_msg_create(pool, PJSIP_REQUEST_MSG);
    tdata.msg->body = pjsip_msg_body_create(pool, &t, &st, &content);
    opus_rewriter_on_tx(&tdata);

    // Sent: a parsed session, printed after the rewrite.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, size));
    std::memcpy(copy, data + 1, size - 1);
    pjmedia_sdp_session *sdp = nullptr;
    if (pjmedia_sdp_parse(pool, copy, size - 1, &sdp) == PJ_SUCCESS && sdp) {
        pjsip_msg_body *body = nullptr;
        if (pjsip_create_sdp_body(pool, sdp, &body) == PJ_SUCCESS) {
            tdata.msg->body = body;
            opus_rewriter_on_tx(&tdata);
            static char printed[20000];
            tdata.msg->body->print_body(tdata.msg->body, printed, sizeof(printed));
        }
    }
    pj_pool_release(pool);
    return 0;
}
