// The one function of the iSCSI discovery library (ISCSIDSC.DLL) that the project uses.
#pragma once

#include "platform/win32.h"

struct PersistentLogin {
  char16_t text[1040];  // begins with the NUL-terminated target name; the rest is not read
};
static_assert(sizeof(PersistentLogin) == 2080);

// `size` is the buffer's size in bytes, in and out. The result is a Win32 error code.
using ReportIScsiPersistentLoginsFunction = DWORD (*)(ULONG* count, PersistentLogin* logins, ULONG* size);
