/* Build configuration of the pjproject that Parlevox links. */
#define PJMEDIA_HAS_VIDEO 0
#define PJMEDIA_HAS_OPUS_CODEC 0
#define PJMEDIA_HAS_BCG729 0
#define PJMEDIA_HAS_SILK_CODEC 0
#define PJMEDIA_HAS_ILBC_CODEC 0
#define PJMEDIA_HAS_G7221_CODEC 0
#define PJMEDIA_HAS_WEBRTC_AEC 0
#define PJMEDIA_HAS_SRTP 1
#define PJ_HAS_SSL_SOCK 1
