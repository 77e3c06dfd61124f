#pragma once

// An in-process automation object for the COM host's tests: members by name, each answered by a
// function of the test. Calls reach it through IDispatch exactly as they reach a CAD.

#include "host/com/ComRef.h"
#include "host/com/ComVariant.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmo::com::testing {

// What a member received: the call kind and the arguments in their natural order (DISPPARAMS
// holds them last first).
struct FakeCall {
    WORD flags = 0;
    std::vector<VARIANT> args;  // borrowed for the call only
    std::vector<DISPID> named;
};

// Answers one call: fills `result` (may be null for a property put) or `error` and gives the
// HRESULT.
using FakeMember = std::function<HRESULT(const FakeCall& call, VARIANT* result, EXCEPINFO* error)>;

class FakeDispatch final : public IDispatch {
public:
    static ComRef<IDispatch> Make(std::map<std::wstring, FakeMember> members) {
        return ComRef<IDispatch>::Adopt(new FakeDispatch(std::move(members)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (count != 1) {
            return E_INVALIDARG;
        }
        std::size_t index = 0;
        for (const auto& [name, member] : members_) {
            ++index;
            if (name == names[0]) {
                ids[0] = static_cast<DISPID>(index);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* error, UINT*) override {
        if (id < 1 || static_cast<std::size_t>(id) > members_.size()) {
            return DISP_E_MEMBERNOTFOUND;
        }
        auto member = std::next(members_.begin(), id - 1);
        FakeCall call;
        call.flags = flags;
        for (UINT i = params->cArgs; i > 0; --i) {
            call.args.push_back(params->rgvarg[i - 1]);
        }
        call.named.assign(params->rgdispidNamedArgs,
                          params->rgdispidNamedArgs + params->cNamedArgs);
        return member->second(call, result, error);
    }

private:
    explicit FakeDispatch(std::map<std::wstring, FakeMember> members)
        : members_(std::move(members)) {}
    ~FakeDispatch() = default;

    std::map<std::wstring, FakeMember> members_;
    ULONG references_ = 1;
};

// A member that gives `value` (copied) whatever it is asked.
inline FakeMember Gives(const ComVariant& value) {
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, const_cast<VARIANT*>(&value.Get()));
    auto shared = std::make_shared<ComVariant>();
    *shared->Receive() = copy;
    return [shared](const FakeCall&, VARIANT* result, EXCEPINFO*) {
        return result != nullptr ? VariantCopy(result, &shared->Get()) : S_OK;
    };
}

// A member that gives an object.
inline FakeMember GivesObject(const ComRef<IDispatch>& object) {
    return [object](const FakeCall&, VARIANT* result, EXCEPINFO*) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = object.Get();
        object->AddRef();
        return S_OK;
    };
}

// A member that raises an error with `description`, filled in late through the deferred
// fill-in when `deferred` is set, as some servers do.
inline FakeMember Raises(const std::string& description, bool deferred = false) {
    return [description, deferred](const FakeCall&, VARIANT*, EXCEPINFO* error) {
        *error = EXCEPINFO{};
        error->scode = E_FAIL;
        error->bstrSource = SysAllocString(L"FakeCad");
        if (deferred) {
            static std::string pending;
            pending = description;
            error->pfnDeferredFillIn = [](EXCEPINFO* info) -> HRESULT {
                info->bstrDescription = Bstr(pending).Release();
                info->pfnDeferredFillIn = nullptr;
                return S_OK;
            };
        } else {
            error->bstrDescription = Bstr(description).Release();
        }
        return DISP_E_EXCEPTION;
    };
}

// A member that fails with a plain HRESULT.
inline FakeMember Fails(HRESULT code) {
    return [code](const FakeCall&, VARIANT*, EXCEPINFO*) { return code; };
}

}  // namespace velmo::com::testing
