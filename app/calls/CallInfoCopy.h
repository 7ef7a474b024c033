#pragma once
// A stack call information record on the heap. Its strings point into the
// record's own buffer, so a copy stands alone; it is never copied by value
// (that would leave the strings pointing into the original), only moved as a
// whole by its owner.

#include <pjsua-lib/pjsua.h>

#include <memory>

struct CallInfoDelete {
    void operator()(pjsua_call_info *info) const;
};
using CallInfoCopy = std::unique_ptr<pjsua_call_info, CallInfoDelete>;

// A zeroed record.
CallInfoCopy NewCallInfoCopy();

// The stack's information about the call, or null when it cannot be read or
// the call is in the null state.
CallInfoCopy ReadCallInfo(pjsua_call_id callId);

// Whether the stack is far enough up (initialised, not yet destroyed) for its
// calls to be read.
bool StackCallsAvailable();

// Records alive now (made by NewCallInfoCopy and not yet freed).
long LiveCallInfoCopies();
