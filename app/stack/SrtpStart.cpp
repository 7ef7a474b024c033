// The SRTP library starts with the first account that uses SRTP, not with the
// stack.
//
// The system's libsrtp starts NSS, which loads and self-tests its software
// token: at start-up that was about a fifth of the work before the first
// REGISTER, for accounts that mostly never use SRTP. The stack is built with
// PJMEDIA_LIBSRTP_AUTO_INIT_DEINIT 0 (scripts/pjproject_config_site.h), so its
// media set-up, which marks the library started while the stack initialises,
// starts nothing, and neither does its SRTP transport. Only a call of an
// account whose SRTP is "optional" or "mandatory" uses the library (with SRTP
// disabled the transport passes RTP through), so RegisterAccount starts it
// here before such an account is added. It then runs until the program ends,
// across restarts of the stack.
#include "app/stack/SrtpStart.h"

#include <srtp2/srtp.h>

#include <mutex>

#include "app/stack/StackLog.h"

void StartSrtpLibrary()
{
    static std::mutex lock;
    static bool started = false;
    const std::lock_guard<std::mutex> guard(lock);
    if (started)
        return;
    const srtp_err_status_t status = srtp_init();
    started = status == srtp_err_status_ok;
    if (!started)
        LogLine(1, "The SRTP library could not be started (error %d): calls cannot use SRTP",
                static_cast<int>(status));
}
