// The SRTP library starts with the first SRTP media transport, not with the
// stack.
//
// The system's libsrtp starts NSS, which loads and self-tests its software
// token: at start-up that was about a fifth of the work before the first
// REGISTER, for accounts that mostly never use SRTP. pjsua's media set-up
// calls pjmedia_srtp_init_lib while the stack initialises; that call (from
// outside pjmedia's SRTP transport) is linked to the function below and
// starts nothing. pjmedia_transport_srtp_create calls pjmedia_srtp_init_lib
// itself before it makes the first SRTP transport, from within its own
// object, where the link leaves the real function in place; the stack makes
// those transports under its own lock, one at a time.
#include <pjmedia/transport_srtp.h>

extern "C" pj_status_t __wrap_pjmedia_srtp_init_lib(pjmedia_endpt *)
{
    return PJ_SUCCESS;
}
