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
const pj_str_t kWireEvents = {const_cast<char *>("telephone-event/48000"), 21};
const pj_str_t kEvents = {const_cast<char *>("telephone-event"), 15};
constexpr pj_uint32_t kWireRateValue = 48000;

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
    char buf[32];
    if (size + 1 > sizeof buf)
        return;
    int n = std::snprintf(buf, size + 1, fmt, static_cast<unsigned>(rate));
    if (n < 0)
        n = 0;
    for (pj_size_t i = static_cast<pj_size_t>(n); i < size + 1; ++i)
        buf[i] = ' ';
    pj_memcpy(match, buf, size);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Finds needle in text ignoring case where it is not followed by a digit (so
// "telephone-event/1600" does not match "telephone-event/16000").
const char *find_whole(const pj_str_t &text, const char *needle)
{
    pj_str_t rest = text;
    const pj_str_t what = pj_str(const_cast<char *>(needle));
    while (rest.slen >= what.slen) {
        const char *match = pj_stristr(&rest, &what);
        if (!match)
            return nullptr;
        const char *after = match + what.slen;
        if (after >= text.ptr + text.slen || !is_digit(*after))
            return match;
        rest.slen -= after - rest.ptr;
        rest.ptr = const_cast<char *>(after);
    }
    return nullptr;
}

// An rtpmap value "<pt> <name>/<rate>[/<channels>]" split into its name and
// rate; false when it does not have that form.
bool split_rtpmap(const pj_str_t &value, pj_str_t &name, pj_uint32_t &rate, const char *&rateText,
                  pj_size_t &rateLength)
{
    const char *p = value.ptr;
    const char *end = value.ptr + value.slen;
    while (p < end && is_digit(*p))
        ++p;
    while (p < end && *p == ' ')
        ++p;
    const char *nameStart = p;
    while (p < end && *p != '/')
        ++p;
    if (p == end || p == nameStart)
        return false;
    name.ptr = const_cast<char *>(nameStart);
    name.slen = p - nameStart;
    ++p;
    rateText = p;
    rate = 0;
    while (p < end && is_digit(*p) && rate < 1000000)
        rate = rate * 10 + static_cast<pj_uint32_t>(*p++ - '0');
    rateLength = static_cast<pj_size_t>(p - rateText);
    return rateLength > 0;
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
    return opus_rewriter_find_rtpmap_in(sdp, nullptr);
}

pjmedia_sdp_attr *opus_rewriter_find_rtpmap_in(pjmedia_sdp_session *sdp, pjmedia_sdp_media **in)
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
            if (attr && pj_stricmp2(&attr->name, "rtpmap") == 0 && pj_stristr(&attr->value, &kOpus)) {
                if (in)
                    *in = media;
                return attr;
            }
        }
    }
    return nullptr;
}

bool opus_rewriter_rewrite_received(char *text, pj_size_t len, pj_uint32_t rate)
{
    if (!text)
        return false;
    pj_str_t body = {text, static_cast<pj_ssize_t>(len)};
    char *match = pj_stristr(&body, &kWireStereo);
    if (match) {
        replace_padded(match, static_cast<pj_size_t>(kWireStereo.slen), "opus/%u/1", rate);
    } else if ((match = pj_stristr(&body, &kWireRate)) != nullptr) {
        replace_padded(match, static_cast<pj_size_t>(kWireRate.slen), "opus/%u", rate);
    } else {
        return false;
    }
    // The events that go with opus run at its RTP clock (48000) on the wire
    // and at the internal rate inside, like opus itself. When the body also
    // has events at the internal rate (for another codec of that rate), the
    // two change places, so that the stack takes the ones that go with opus
    // and answers with their payload type.
    char inside[32];
    const int insideLength = std::snprintf(inside, sizeof inside, "telephone-event/%u", static_cast<unsigned>(rate));
    char *events = rate != kWireRateValue ? const_cast<char *>(find_whole(body, kWireEvents.ptr)) : nullptr;
    if (!events)
        return true;
    char *other = const_cast<char *>(find_whole(body, inside));
    if (!other) {
        replace_padded(events, static_cast<pj_size_t>(kWireEvents.slen), "telephone-event/%u", rate);
    } else if (insideLength == kWireEvents.slen) {
        pj_memcpy(events, inside, static_cast<pj_size_t>(insideLength));
        pj_memcpy(other, kWireEvents.ptr, static_cast<pj_size_t>(kWireEvents.slen));
    }
    return true;
}

bool opus_rewriter_rewrite_events(pj_pool_t *pool, pjmedia_sdp_media *media, pj_uint32_t rate)
{
    if (!pool || !media || rate == kWireRateValue)
        return false;
    // In payload type order (the stack's order of preference): the events at
    // the internal rate go over to the wire clock when opus is the first codec
    // that needs them. When another codec of that rate comes first, they stay
    // at that rate for it.
    pjmedia_sdp_attr *events = nullptr;
    bool opusFirst = false;
    bool decided = false;
    const unsigned fmt_count = media->desc.fmt_count < PJMEDIA_MAX_SDP_FMT ? media->desc.fmt_count : PJMEDIA_MAX_SDP_FMT;
    for (unsigned f = 0; f < fmt_count; ++f) {
        pjmedia_sdp_attr *attr = pjmedia_sdp_media_find_attr2(media, "rtpmap", &media->desc.fmt[f]);
        pj_str_t name;
        pj_uint32_t clock = 0;
        const char *rateText = nullptr;
        pj_size_t rateLength = 0;
        if (!attr || !split_rtpmap(attr->value, name, clock, rateText, rateLength))
            continue;
        if (pj_stricmp(&name, &kEvents) == 0) {
            if (clock == rate && !events)
                events = attr;
        } else if (!decided && (pj_stricmp(&name, &kOpus) == 0 || clock == rate)) {
            decided = true;
            opusFirst = pj_stricmp(&name, &kOpus) == 0;
        }
    }
    if (!events || !opusFirst)
        return false;
    pj_str_t name;
    pj_uint32_t clock = 0;
    const char *rateText = nullptr;
    pj_size_t rateLength = 0;
    split_rtpmap(events->value, name, clock, rateText, rateLength);
    const pj_size_t before = static_cast<pj_size_t>(rateText - events->value.ptr);
    const pj_size_t after = static_cast<pj_size_t>(events->value.slen) - before - rateLength;
    const pj_size_t size = before + 5 + after;
    char *buf = static_cast<char *>(pj_pool_alloc(pool, size + 1));
    if (!buf)
        return false;
    pj_memcpy(buf, events->value.ptr, before);
    pj_memcpy(buf + before, "48000", 5);
    pj_memcpy(buf + before + 5, rateText + rateLength, after);
    buf[size] = '\0';
    events->value.ptr = buf;
    events->value.slen = static_cast<pj_ssize_t>(size);
    return true;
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
    pjmedia_sdp_media *media = nullptr;
    pjmedia_sdp_attr *rtpmap =
        opus_rewriter_find_rtpmap_in(static_cast<pjmedia_sdp_session *>(clone->data), &media);
    if (!rtpmap)
        return PJ_SUCCESS;
    opus_rewriter_rewrite_events(tdata->pool, media, opus_rewriter_clock_rate);
    opus_rewriter_rewrite_rtpmap(tdata->pool, rtpmap);
    tdata->msg->body = clone;
    return PJ_SUCCESS;
}
