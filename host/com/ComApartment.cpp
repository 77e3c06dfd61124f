/*
 * Starts COM on the calling thread and registers the message filter there; the destructor undoes
 * both in reverse order. COM holds a pointer to a member of ComApartment, so that object must be
 * destroyed on the thread that made it.
 */
#include "host/com/ComApartment.h"

#include "host/HostError.h"
#include "host/com/ComDispatch.h"

namespace velmo::com {

HRESULT STDMETHODCALLTYPE BusyRetryFilter::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
        *object = static_cast<IMessageFilter*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

DWORD STDMETHODCALLTYPE BusyRetryFilter::RetryRejectedCall(HTASK, DWORD elapsedMs,
                                                           DWORD rejectType) {
    if (rejectType == SERVERCALL_RETRYLATER && elapsedMs < limitMs_) {
        // COM takes a value of 100 or more as milliseconds to wait before retrying. With a limit
        // of 20000, a rejection at 19999 ms is retried and one at 20000 is cancelled.
        return kRetryPause;
    }
    return static_cast<DWORD>(-1);  // cancel the call
}

ComApartment::ComApartment(DWORD busyLimitMs) : filter_(busyLimitMs) {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(started)) {
        throw HostError("COM could not start on this thread (HRESULT " + HresultText(started) +
                        ")");
    }
    filtered_ = SUCCEEDED(CoRegisterMessageFilter(&filter_, &previous_));
}

ComApartment::~ComApartment() {
    if (filtered_) {
        IMessageFilter* ours = nullptr;
        CoRegisterMessageFilter(previous_, &ours);
        // Registering handed over a reference to the old filter; it is given up once COM has that
        // filter back.
        if (previous_ != nullptr) {
            previous_->Release();
        }
    }
    CoUninitialize();
}

}  // namespace velmo::com
