#pragma once

// The thread's COM apartment for talking to the CAD: a single-threaded apartment whose message
// filter retries the calls a busy CAD rejects, for a bounded time. Windows only.

#include <windows.h>

namespace velmo::com {

// Answers COM when the CAD rejects a call because it is busy: retry every `kRetryPause` ms until
// `limitMs` have passed since the call, then give up (the call then fails with
// RPC_E_CALL_REJECTED, which the dispatch helper reports as the CAD being busy).
class BusyRetryFilter final : public IMessageFilter {
public:
    static constexpr DWORD kRetryPause = 100;
    explicit BusyRetryFilter(DWORD limitMs) : limitMs_(limitMs) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsedMs, DWORD rejectType) override;
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
        return PENDINGMSG_WAITDEFPROCESS;
    }

private:
    DWORD limitMs_;
};

// Makes the calling thread a single-threaded apartment with a BusyRetryFilter for as long as it
// lives, and puts back what was there before. Throws HostError when COM cannot start.
class ComApartment {
public:
    static constexpr DWORD kBusyLimitMs = 20000;
    explicit ComApartment(DWORD busyLimitMs = kBusyLimitMs);
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    BusyRetryFilter filter_;
    IMessageFilter* previous_ = nullptr;
    bool filtered_ = false;
};

}  // namespace velmo::com
