// SIP module that edits the opus rtpmap of SDP bodies in both directions.
#include "codecs/opus_rewriter.h"

#include <pj/string.h>
#include <pjsip-ua/sip_inv.h>
#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <cstdio>

pj_uint32_t opus_rewriter_clock_rate = 48000;

namespace {

const pj_str_t kWireStereo = {const_cast<char *>("opus/48000/2"), 12};
const pj_str_t kWireRate = {const_cast<char *>("opus/48000"), 10};
const pj_str_t kOpus = {const_cast<char *>("opus"), 4};

typedef int (*body_printer)(pjsip_msg_body *, char *, pj_size_t);

// The print function the invite layer gives an SDP session body: a body with
// it holds a parsed SDP session, any other holds something else (text).
body_printer sdp_session_printer(pj_pool_t *pool)
{
    static std::atomic<body_printer> printer{nullptr};
    body_printer p = printer.load();
    if (!p && pool) {
        pjmedia_sdp_session empty;
        pj_bzero(&empty, sizeof(empty));
        pjsip_msg_body *body = nullptr;
        if (pjsip_create_sdp_body(pool, &empty, &body) == PJ_SUCCESS && body) {
            p = body->print_body;
            printer.store(p);
        }
    }
    return p;
}

// Formats fmt with rate into a buffer of size+1 bytes padded with blanks and
// copies its first size bytes over match.
void replace_padded(char *match, pj_size_t size, const char *fmt, pj_uint32_t rate)
{
    char buf[16];
    int n = std::snprintf(buf, size + 1, fmt, static_cast<unsigned>(rate));
    if (n < 0)
        n = 0;
    for (pj_size_t i = static_cast<pj_size_t>(n); i < size + 1; ++i)
        buf[i] = ' ';
    pj_memcpy(match, buf, size);
}

} // namespace

pjsip_module opus_rewriter_module = {
    nullptr, nullptr,                                   // list links
    {const_cast<char *>("mod-opus-sdp-rewriter"), 21},  // name
    -1,                                                 // id
    PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 1,             // priority 9
    nullptr, nullptr, nullptr, nullptr,                 // load, start, stop, unload
    &opus_rewriter_on_rx, &opus_rewriter_on_rx,         // received requests, responses
    &opus_rewriter_on_tx, &opus_rewriter_on_tx,         // sent requests, responses
    nullptr,                                            // transaction state
};

pj_status_t opus_rewriter_register(unsigned rate)
{
    opus_rewriter_clock_rate = (rate - 1u > 47999u) ? 48000u : rate;
    pjsip_endpoint *endpt = pjsua_get_pjsip_endpt();
    if (!endpt)
        return PJ_EINVALIDOP;
    if (opus_rewriter_module.id != -1)
        return PJ_EEXISTS;
    return pjsip_endpt_register_module(endpt, &opus_rewriter_module);
}

bool opus_rewriter_is_sdp(const pjsip_msg_body *body)
{
    static const pj_str_t application = {const_cast<char *>("application"), 11};
    static const pj_str_t sdp = {const_cast<char *>("sdp"), 3};
    return body && pj_stricmp(&body->content_type.type, &application) == 0 &&
           pj_stricmp(&body->content_type.subtype, &sdp) == 0;
}

pjmedia_sdp_attr *opus_rewriter_find_rtpmap(pjmedia_sdp_session *sdp)
{
    if (!sdp)
        return nullptr;
    const unsigned media_count = sdp->media_count < PJMEDIA_MAX_SDP_MEDIA ? sdp->media_count : PJMEDIA_MAX_SDP_MEDIA;
    for (unsigned m = 0; m < media_count; ++m) {
        pjmedia_sdp_media *media = sdp->media[m];
        if (!media || pj_stricmp2(&media->desc.media, "audio") != 0)
            continue;
        const unsigned attr_count = media->attr_count < PJMEDIA_MAX_SDP_ATTR ? media->attr_count : PJMEDIA_MAX_SDP_ATTR;
        for (unsigned a = 0; a < attr_count; ++a) {
            pjmedia_sdp_attr *attr = media->attr[a];
            if (attr && pj_stricmp2(&attr->name, "rtpmap") == 0 && pj_stristr(&attr->value, &kOpus))
                return attr;
        }
    }
    return nullptr;
}

bool opus_rewriter_rewrite_received(char *text, pj_size_t len, pj_uint32_t rate)
{
    if (!text)
        return false;
    pj_str_t body = {text, static_cast<pj_ssize_t>(len)};
    if (char *match = pj_stristr(&body, &kWireStereo)) {
        replace_padded(match, static_cast<pj_size_t>(kWireStereo.slen), "opus/%u/1", rate);
        return true;
    }
    if (char *match = pj_stristr(&body, &kWireRate)) {
        replace_padded(match, static_cast<pj_size_t>(kWireRate.slen), "opus/%u", rate);
        return true;
    }
    return false;
}

void opus_rewriter_rewrite_rtpmap(pj_pool_t *pool, pjmedia_sdp_attr *attr)
{
    const char *opus = pj_stristr(&attr->value, &kOpus);
    if (!opus)
        return;
    // Sized for what it holds: the stack's values have a short payload type
    // in front of "opus", but nothing here depends on that.
    const pj_size_t prefix = static_cast<pj_size_t>(opus - attr->value.ptr);
    const pj_size_t size = prefix + static_cast<pj_size_t>(kWireStereo.slen);
    char *buf = static_cast<char *>(pj_pool_alloc(pool, size + 1));
    if (!buf)
        return;
    pj_memcpy(buf, attr->value.ptr, prefix);
    pj_memcpy(buf + prefix, kWireStereo.ptr, static_cast<pj_size_t>(kWireStereo.slen));
    buf[size] = '\0';
    attr->value.ptr = buf;
    attr->value.slen = static_cast<pj_ssize_t>(size);
}

pj_bool_t opus_rewriter_on_rx(pjsip_rx_data *rdata)
{
    if (!rdata || !rdata->msg_info.msg)
        return PJ_FALSE;
    pjsip_msg_body *body = rdata->msg_info.msg->body;
    // A received body is the message's own text; anything else is left alone.
    if (!opus_rewriter_is_sdp(body) || body->print_body != &pjsip_print_text_body)
        return PJ_FALSE;
    opus_rewriter_rewrite_received(static_cast<char *>(body->data), body->len, opus_rewriter_clock_rate);
    return PJ_FALSE;
}

pj_status_t opus_rewriter_on_tx(pjsip_tx_data *tdata)
{
    if (!tdata || !tdata->msg)
        return PJ_SUCCESS;
    pjsip_msg_body *body = tdata->msg->body;
    // Only a body holding a parsed SDP session is edited; an SDP body given as
    // text goes out as it is.
    if (!opus_rewriter_is_sdp(body) || !body->print_body ||
        body->print_body != sdp_session_printer(tdata->pool))
        return PJ_SUCCESS;
    pjsip_msg_body *clone = pjsip_msg_body_clone(tdata->pool, body);
    if (!clone)
        return PJ_SUCCESS;
    pjmedia_sdp_attr *rtpmap = opus_rewriter_find_rtpmap(static_cast<pjmedia_sdp_session *>(clone->data));
    if (!rtpmap)
        return PJ_SUCCESS;
    opus_rewriter_rewrite_rtpmap(tdata->pool, rtpmap);
    tdata->msg->body = clone;
    return PJ_SUCCESS;
}
