/*
 * Turns a member name and a list of ComVariant pointers into one IDispatch call. Get, Put and Call
 * differ in the flag they hand to the private Invoke, and the variants that return a Dispatch wrap
 * its result through FromResult. Invoke gets the numeric id from IdOf, builds the argument block,
 * and turns a failing HRESULT into a ComCallError. The id list is the one thing a Dispatch gathers
 * between calls.
 */
#include "host/com/ComDispatch.h"

#include <cstdio>
#include <cwchar>

namespace velmo::com {

namespace {

// The text of a failed call's HRESULT, in the words a user can act on.
std::string Explain(HRESULT code) {
    switch (code) {
        case DISP_E_UNKNOWNNAME:
            return "the CAD does not know this member";
        case DISP_E_MEMBERNOTFOUND:
            return "the CAD has no such member for this kind of call";
        case DISP_E_TYPEMISMATCH:
            return "an argument has the wrong type";
        case DISP_E_BADPARAMCOUNT:
            return "wrong number of arguments";
        case DISP_E_PARAMNOTOPTIONAL:
            return "a required argument is missing";
        case RPC_E_CALL_REJECTED:
        case RPC_E_SERVERCALL_RETRYLATER:
            return "the CAD is busy and did not take the call";
        case RPC_E_DISCONNECTED:
        case static_cast<HRESULT>(0x800706BA):  // RPC server unavailable
        case static_cast<HRESULT>(0x800706BE):  // remote procedure call failed
            return "the CAD is no longer reachable";
        default:
            return "the call failed";
    }
}

[[noreturn]] void ThrowFailed(Member member, HRESULT code) {
    throw ComCallError(
        NameOf(member) + ": " + Explain(code) + " (HRESULT " + HresultText(code) + ")", code);
}

// The description of a raised error; the strings of `info` are freed.
std::string TakeDescription(EXCEPINFO& info) {
    // An object may put off filling in the texts until asked, so this must run before the
    // description is read.
    if (info.pfnDeferredFillIn != nullptr) {
        info.pfnDeferredFillIn(&info);
    }
    std::string description = Utf8FromBstr(info.bstrDescription);
    if (description.empty()) {
        // An object reports its error in either scode or wCode. With scode 0 and wCode 1004 the
        // text becomes "error 0x000003EC".
        const HRESULT code = info.scode != 0 ? info.scode : static_cast<HRESULT>(info.wCode);
        description = "error " + HresultText(code);
    }
    // The caller of Invoke owns these strings. They are freed after the description was copied,
    // and the pointers cleared so that a second pass would free nothing.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
    return description;
}

}  // namespace

std::string HresultText(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string NameOf(Member member) {
    return Utf8FromWide(member.name);
}

Dispatch Dispatch::FromResult(const ComVariant& value, Member member) {
    return Dispatch(ComRef<IDispatch>::Adopt(ReadObject(value.Get(), NameOf(member))));
}

ComVariant Dispatch::Get(Member member, std::initializer_list<const ComVariant*> args) {
    return Invoke(member, DISPATCH_PROPERTYGET, args);
}

void Dispatch::Put(Member member, const ComVariant& value) {
    Invoke(member, DISPATCH_PROPERTYPUT, {&value});
}

ComVariant Dispatch::Call(Member member, std::initializer_list<const ComVariant*> args) {
    return Invoke(member, DISPATCH_METHOD, args);
}

Dispatch Dispatch::GetDispatch(Member member, std::initializer_list<const ComVariant*> args) {
    return FromResult(Get(member, args), member);
}

Dispatch Dispatch::CallDispatch(Member member, std::initializer_list<const ComVariant*> args) {
    return FromResult(Call(member, args), member);
}

DISPID Dispatch::IdOf(Member member) {
    if (!object_) {
        throw HostError(NameOf(member) + ": no object to call");
    }
    // Names are compared by their characters, not their addresses, so two tables that spell a
    // member alike share one entry.
    for (const auto& [name, id] : ids_) {
        if (std::wcscmp(name, member.name) == 0) {
            return id;
        }
    }
    DISPID id = DISPID_UNKNOWN;
    auto* name = const_cast<LPOLESTR>(member.name);
    const HRESULT code = object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(code)) {
        ThrowFailed(member, code);
    }
    // The pointer is stored, not the text, so a member's name must outlive this Dispatch; the
    // string literals in the member tables do. A failed lookup is not stored and is asked again
    // next time.
    ids_.emplace_back(member.name, id);
    return id;
}

ComVariant Dispatch::Invoke(Member member, WORD flags, const std::vector<const ComVariant*>& args) {
    const DISPID id = IdOf(member);
    // DISPPARAMS holds the arguments last first. The VARIANTs are shallow copies: the callers'
    // ComVariants keep owning them, and an out parameter refers to its target.
    std::vector<VARIANT> reversed;
    // For GetXData called with name, types, values, the array becomes values, types, name.
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        reversed.push_back((*it)->Get());
    }
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // Automation wants the new value of a property put passed as a named argument with this
    // special id; without it, objects commonly refuse the put.
    DISPID putId = DISPID_PROPERTYPUT;
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    ComVariant result;
    EXCEPINFO info{};
    UINT argumentError = 0;
    const HRESULT code = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                         flags == DISPATCH_PROPERTYPUT ? nullptr : result.Receive(),
                                         &info, &argumentError);
    // Kept apart from other failures because only here does `info` hold texts. The code stays
    // DISP_E_EXCEPTION, which callers test to recognise an error raised by the object itself.
    if (code == DISP_E_EXCEPTION) {
        throw ComCallError(NameOf(member) + ": " + TakeDescription(info), code);
    }
    if (FAILED(code)) {
        ThrowFailed(member, code);
    }
    return result;
}

}  // namespace velmo::com
