/*
 * Feeds SDP to the opus rewriter both as raw text and as parsed sessions, and checks what comes
 * out of each direction. Outgoing bodies go through send, where an edited session leaves as a new
 * body and the one handed in stays as it was. Incoming text goes through receive or straight to
 * the rewriting function, which edits it in place without changing its length. The internal clock
 * rate that opus_rewriter_register stores is shared by the whole process, so a test that depends
 * on a particular rate for the hooks registers it first.
 */
#include "media_fixture.h"

#include "codecs/opus_rewriter.h"

#include <pjsip-ua/sip_inv.h>

namespace {

class OpusRewriter : public MediaFixture {
protected:
    pjmedia_sdp_session *parse_sdp(const std::string &text)
    {
        // The parser works on a writable buffer and the session's strings point into it, so the
        // text is copied to the pool and lives as long as the session does.
        char *buf = static_cast<char *>(pj_pool_alloc(pool_, text.size() + 1));
        pj_memcpy(buf, text.data(), text.size());
        pjmedia_sdp_session *sdp = nullptr;
        EXPECT_EQ(pjmedia_sdp_parse(pool_, buf, text.size(), &sdp), PJ_SUCCESS) << text;
        return sdp;
    }

    static std::string print(pjsip_msg_body *body)
    {
        char buf[2000];
        const int n = body->print_body(body, buf, sizeof(buf));
        // A result of zero or less, as when the printed body does not fit in the 2000 bytes,
        // becomes an empty string.
        return n > 0 ? std::string(buf, n) : std::string();
    }

    // The body made here holds plain characters in data, whatever its content type says, in
    // contrast to the parsed session that sdp_body wraps. Several tests rest on that difference.
    pjsip_msg_body *text_body(const char *type, const char *subtype, const std::string &text)
    {
        pj_str_t t = pj_str(const_cast<char *>(type)), s = pj_str(const_cast<char *>(subtype));
        pj_str_t content;
        pj_strdup2_with_null(pool_, &content, text.c_str());
        return pjsip_msg_body_create(pool_, &t, &s, &content);
    }

    // Runs the send hook on a request carrying body; returns what goes out.
    pjsip_msg_body *send(pjsip_msg_body *body)
    {
        pjsip_tx_data tdata;
        // The hook gets a zeroed record with just a pool and a message, so it has to manage
        // without a transport or a transaction.
        pj_bzero(&tdata, sizeof(tdata));
        tdata.pool = pool_;
        tdata.msg = pjsip_msg_create(pool_, PJSIP_REQUEST_MSG);
        tdata.msg->body = body;
        EXPECT_EQ(opus_rewriter_on_tx(&tdata), PJ_SUCCESS);
        // Read again from the message after the hook has run, because the hook may have put
        // another body in place. Callers compare this pointer with the one they passed.
        return tdata.msg->body;
    }

    // The body's data is a session structure that becomes text when print_body is called, so tests
    // look at it through print.
    pjsip_msg_body *sdp_body(const std::string &text)
    {
        pjsip_msg_body *body = nullptr;
        EXPECT_EQ(pjsip_create_sdp_body(pool_, parse_sdp(text), &body), PJ_SUCCESS);
        return body;
    }

    // Runs the receive hook on a message carrying body.
    void receive(pjsip_msg_body *body)
    {
        pjsip_rx_data rdata;
        pj_bzero(&rdata, sizeof(rdata));
        rdata.msg_info.msg = pjsip_msg_create(pool_, PJSIP_RESPONSE_MSG);
        rdata.msg_info.msg->body = body;
        // PJ_FALSE lets the message go on to the modules that come after. A rewriter that returned
        // PJ_TRUE would swallow it.
        EXPECT_EQ(opus_rewriter_on_rx(&rdata), PJ_FALSE);
    }
};

// The connection line stands at session level, so the media need none of their own. The argument
// has to start with an m= line and end in CRLF to keep the whole text parsable.
std::string sdp_with(const std::string &media)
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media;
}

TEST_F(OpusRewriter, ModuleRecord)
{
    EXPECT_EQ(std::string(opus_rewriter_module.name.ptr, opus_rewriter_module.name.slen), "mod-opus-sdp-rewriter");
    // PJSIP calls modules in rising priority for incoming messages and in falling priority for
    // outgoing ones. With 9, just behind the transport layer's 8, the rewriter sees incoming text
    // before the transaction layer and outgoing bodies after it.
    EXPECT_EQ(opus_rewriter_module.priority, 9);
    // PJSIP expects -1 in a module that is not registered yet.
    EXPECT_EQ(opus_rewriter_module.id, -1);
}

TEST_F(OpusRewriter, StoresTheRateEvenWithoutAUserAgent)
{
    const std::pair<unsigned, unsigned> cases[] = {{0, 48000}, {96000, 48000}, {16000, 16000}, {48000, 48000}, {1, 1}};
    for (const auto &c : cases) {
        // The call reports failure, yet the next check finds the rate stored. Zero and rates above
        // 48000 become 48000, so 96000 gives 48000, while a value as low as 1 is kept.
        EXPECT_EQ(opus_rewriter_register(c.first), PJ_EINVALIDOP);
        EXPECT_EQ(opus_rewriter_clock_rate, c.second) << c.first;
    }
}

// The replacement has to fit the bytes already there: opus/48000/2 and opus/16000/1 both take 12
// characters, and opus/8000/1 takes 11 and is padded with a space. Just one opus mapping is
// changed, the first with two channels if there is one, otherwise the first opus/48000. That is
// why payload type 97 is picked over 96 when only 97 and 98 end in /2.
TEST_F(OpusRewriter, ReceivedTextKeepsItsLength)
{
    struct Case {
        pj_uint32_t rate;
        std::string in, out;
    } cases[] = {
        {16000, "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 useinbandfec=1\r\n",
         "a=rtpmap:111 opus/16000/1\r\na=fmtp:111 useinbandfec=1\r\n"},
        {16000, "a=rtpmap:111 OPUS/48000/2\r\n", "a=rtpmap:111 opus/16000/1\r\n"},
        {8000, "a=rtpmap:111 opus/48000/2\r\n", "a=rtpmap:111 opus/8000/1 \r\n"},
        {48000, "a=rtpmap:111 opus/48000/2\r\n", "a=rtpmap:111 opus/48000/1\r\n"},
        {16000, "a=rtpmap:96 opus/48000\r\na=rtpmap:97 opus/48000/2\r\na=rtpmap:98 opus/48000/2\r\n",
         "a=rtpmap:96 opus/48000\r\na=rtpmap:97 opus/16000/1\r\na=rtpmap:98 opus/48000/2\r\n"},
        {16000, "a=rtpmap:96 opus/48000\r\na=rtpmap:97 opus/48000\r\n",
         "a=rtpmap:96 opus/16000\r\na=rtpmap:97 opus/48000\r\n"},
        {8000, "a=rtpmap:96 opus/48000\r\n", "a=rtpmap:96 opus/8000 \r\n"},
        {16000, "a=rtpmap:0 PCMU/8000\r\n", "a=rtpmap:0 PCMU/8000\r\n"},
        {16000, "opus/4800", "opus/4800"},
    };
    for (const Case &c : cases) {
        std::string text = c.in;
        // The return value tells whether the text changed, so it must be true exactly for the rows
        // where in and out differ.
        EXPECT_EQ(opus_rewriter_rewrite_received(&text[0], text.size(), c.rate), c.in != c.out) << c.in;
        EXPECT_EQ(text, c.out);
    }
}

TEST_F(OpusRewriter, ReceiveHookEditsOnlySdpText)
{
    // The returned status is ignored, since the rate is stored even when the call fails.
    opus_rewriter_register(16000);
    const std::string sdp = sdp_with("m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n");
    struct Case {
        const char *type, *subtype;
        bool edited;
    } cases[] = {{"application", "sdp", true}, {"Application", "SDP", true}, {"text", "plain", false},
                 {"multipart", "mixed", false}};
    for (const Case &c : cases) {
        pjsip_msg_body *body = text_body(c.type, c.subtype, sdp);
        receive(body);
        // The length is taken from the body, because the data is counted text and the edit must
        // leave len valid.
        const std::string now(static_cast<char *>(body->data), body->len);
        EXPECT_EQ(now.find("111 opus/16000/1") != std::string::npos, c.edited) << c.type;
    }
    // A body that is not the message's own text is not read as text.
    pjsip_msg_body *session = sdp_body(sdp);
    receive(session);
    EXPECT_NE(print(session).find("opus/48000/2"), std::string::npos);
}

TEST_F(OpusRewriter, SentSessionShowsTheWireForm)
{
    struct Case {
        const char *what;
        std::string media, expected; // expected: empty when the body goes out unchanged
    } cases[] = {
        {"first audio medium", "m=audio 4000 RTP/AVP 123 0\r\na=rtpmap:123 opus/16000\r\na=rtpmap:0 PCMU/8000\r\n",
         "a=rtpmap:123 opus/48000/2\r\n"},
        {"second audio medium",
         "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\nm=audio 4002 RTP/AVP 123\r\na=rtpmap:123 opus/16000/1\r\n",
         "a=rtpmap:123 opus/48000/2\r\n"},
        {"already the wire form", "m=audio 4000 RTP/AVP 123\r\na=rtpmap:123 opus/48000/2\r\n",
         "a=rtpmap:123 opus/48000/2\r\n"},
        {"long prefix", "m=audio 4000 RTP/AVP 123\r\na=rtpmap:123    xx opus/16000\r\n",
         "a=rtpmap:123    xx opus/48000/2\r\n"},
        {"no opus", "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", ""},
        {"opus only in video", "m=video 4000 RTP/AVP 123\r\na=rtpmap:123 opus/16000\r\n", ""},
    };
    for (const Case &c : cases) {
        pjsip_msg_body *body = sdp_body(sdp_with(c.media));
        const std::string before = print(body);
        pjsip_msg_body *sent = send(body);
        EXPECT_EQ(print(body), before) << c.what; // the stack's own session is untouched
        if (c.expected.empty()) {
            EXPECT_EQ(sent, body) << c.what;
        } else {
            // An opus medium yields a new body even when its text already had the wire form, so
            // the pointer differs in that row too.
            EXPECT_NE(sent, body) << c.what;
            EXPECT_NE(print(sent).find(c.expected), std::string::npos) << c.what << "\n" << print(sent);
        }
    }
}

TEST_F(OpusRewriter, SentBodiesThatAreNotSessionsPassUnchanged)
{
    const std::string sdp = sdp_with("m=audio 4000 RTP/AVP 123\r\na=rtpmap:123 opus/16000\r\n");
    // The first pair has the right content type but raw text for data, so the type alone must not
    // make the send hook treat data as a session.
    const std::pair<const char *, const char *> types[] = {{"application", "sdp"}, {"multipart", "mixed"},
                                                           {"text", "plain"}};
    for (const auto &t : types) {
        pjsip_msg_body *body = text_body(t.first, t.second, sdp);
        EXPECT_EQ(send(body), body) << t.first;
        EXPECT_EQ(std::string(static_cast<char *>(body->data), body->len), sdp);
    }
    // A request without a body has to pass through the hook as well.
    EXPECT_EQ(send(nullptr), nullptr);
}

// DTMF events go with opus at its 48 kHz RTP clock on the wire and at the
// internal rate inside, in both directions.
TEST_F(OpusRewriter, ReceivedEventsFollowOpusToTheInternalRate)
{
    const std::string opus = "a=rtpmap:111 opus/48000/2\r\n";
    const std::string inside = "a=rtpmap:111 opus/16000/1\r\n";
    struct Case {
        pj_uint32_t rate;
        std::string in, out;
    } cases[] = {
        {16000, opus + "a=rtpmap:101 telephone-event/48000\r\na=fmtp:101 0-16\r\n",
         inside + "a=rtpmap:101 telephone-event/16000\r\na=fmtp:101 0-16\r\n"},
        {16000, opus + "a=rtpmap:100 telephone-event/8000\r\na=rtpmap:101 Telephone-Event/48000\r\n",
         inside + "a=rtpmap:100 telephone-event/8000\r\na=rtpmap:101 telephone-event/16000\r\n"},
        {8000, opus + "a=rtpmap:101 telephone-event/48000\r\n",
         "a=rtpmap:111 opus/8000/1 \r\na=rtpmap:101 telephone-event/8000 \r\n"},
        // Events at the internal rate too (for a 16 kHz codec): the two trade
        // places, so the ones for opus are taken and answered.
        {16000, opus + "a=rtpmap:101 telephone-event/48000\r\na=rtpmap:102 telephone-event/16000\r\n",
         inside + "a=rtpmap:101 telephone-event/16000\r\na=rtpmap:102 telephone-event/48000\r\n"},
        {8000, opus + "a=rtpmap:101 telephone-event/48000\r\na=rtpmap:102 telephone-event/8000\r\n",
         "a=rtpmap:111 opus/8000/1 \r\na=rtpmap:101 telephone-event/48000\r\na=rtpmap:102 telephone-event/8000\r\n"},
        // Without opus, or at 48000 inside, nothing moves.
        {16000, "a=rtpmap:96 L16/48000\r\na=rtpmap:101 telephone-event/48000\r\n",
         "a=rtpmap:96 L16/48000\r\na=rtpmap:101 telephone-event/48000\r\n"},
        {48000, opus + "a=rtpmap:101 telephone-event/48000\r\n",
         "a=rtpmap:111 opus/48000/1\r\na=rtpmap:101 telephone-event/48000\r\n"},
        {16000, opus + "a=rtpmap:101 telephone-event/480000\r\n", inside + "a=rtpmap:101 telephone-event/480000\r\n"},
    };
    // Events at 48000 move to the internal rate along with opus, again within the same bytes. At
    // 16000 an existing 16000 entry can take the five digits of 48000, so the two swap. At 8000
    // the four digits of the other entry leave no room for 48000, so both events stay while opus
    // is still rewritten. The row with 480000 shows that the rate must match as a whole number,
    // not as a prefix.
    for (const Case &c : cases) {
        std::string text = c.in;
        opus_rewriter_rewrite_received(&text[0], text.size(), c.rate);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(OpusRewriter, SentEventsOfOpusRunAtItsWireClock)
{
    // With 16000 inside, the events at 16000 are the ones that may belong to opus, and those at
    // 8000 stay as they are.
    opus_rewriter_register(16000);
    const std::string events = "a=rtpmap:101 telephone-event/16000\r\na=fmtp:101 0-16\r\n"
                               "a=rtpmap:102 telephone-event/8000\r\na=fmtp:102 0-16\r\n";
    struct Case {
        const char *what;
        // Kept is a second piece of text that must also be present, for rows where the events stay
        // behind while opus changes. Of two codecs at 16 kHz, the one listed first gets the
        // events: with speex ahead of opus they remain at 16000.
        std::string media, expected, kept;
    } cases[] = {
        {"opus with PCMU",
         "m=audio 4000 RTP/AVP 123 0 101 102\r\na=rtpmap:123 opus/16000/1\r\na=rtpmap:0 PCMU/8000\r\n" + events,
         "a=rtpmap:101 telephone-event/48000\r\na=fmtp:101 0-16\r\na=rtpmap:102 telephone-event/8000\r\n", ""},
        {"opus before another 16 kHz codec",
         "m=audio 4000 RTP/AVP 123 97 101 102\r\na=rtpmap:123 opus/16000/1\r\na=rtpmap:97 speex/16000\r\n" + events,
         "a=rtpmap:101 telephone-event/48000\r\n", ""},
        {"another 16 kHz codec before opus",
         "m=audio 4000 RTP/AVP 97 123 101 102\r\na=rtpmap:97 speex/16000\r\na=rtpmap:123 opus/16000/1\r\n" + events,
         "a=rtpmap:123 opus/48000/2\r\n", "a=rtpmap:101 telephone-event/16000\r\n"},
        {"an answer with opus and its events",
         "m=audio 4000 RTP/AVP 111 101\r\na=rtpmap:111 opus/16000/1\r\na=rtpmap:101 telephone-event/16000\r\n",
         "a=rtpmap:111 opus/48000/2\r\na=rtpmap:101 telephone-event/48000\r\n", ""},
    };
    for (const Case &c : cases) {
        pjsip_msg_body *body = sdp_body(sdp_with(c.media));
        const std::string before = print(body);
        const std::string sent = print(send(body));
        EXPECT_EQ(print(body), before) << c.what;
        EXPECT_NE(sent.find(c.expected), std::string::npos) << c.what << "\n" << sent;
        if (!c.kept.empty()) {
            EXPECT_NE(sent.find(c.kept), std::string::npos) << c.what << "\n" << sent;
        }
    }
    // Without opus the events keep their rates.
    pjsip_msg_body *pcmu = sdp_body(sdp_with("m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                                             "a=rtpmap:101 telephone-event/16000\r\n"));
    // The same pointer coming back shows that no copy was made.
    EXPECT_EQ(send(pcmu), pcmu);
}

} // namespace
