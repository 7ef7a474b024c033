/* Build configuration of the pjproject that Parlevox links. */
#define PJMEDIA_HAS_VIDEO 0
#define PJMEDIA_HAS_OPUS_CODEC 0
#define PJMEDIA_HAS_BCG729 0
#define PJMEDIA_HAS_SILK_CODEC 0
#define PJMEDIA_HAS_ILBC_CODEC 0
#define PJMEDIA_HAS_G7221_CODEC 0
#define PJMEDIA_HAS_WEBRTC_AEC 0
#define PJMEDIA_HAS_SRTP 1
/* libsrtp is started by the program itself, with the first account that uses
   SRTP (app/stack/SrtpStart.cpp), not by the media library as the stack
   initialises: the system's libsrtp starts NSS and self-tests its ciphers,
   work that accounts without SRTP never need. */
#define PJMEDIA_LIBSRTP_AUTO_INIT_DEINIT 0
#define PJ_HAS_SSL_SOCK 1
/* Socket table: room for every call the user agent can hold (two media
   sockets each, whose slots stay taken half a second after closing), the SIP
   transports and their connections, with a wide margin. The default (64) ran
   out under a burst of incoming calls. */
#define PJ_IOQUEUE_MAX_HANDLES 256
/* A resource shortage (a full socket table, for one) comes back to the caller
   as an error status, which the stack handles by refusing the call, instead
   of stopping the program on an internal check. */
#define PJ_DEBUG 0
