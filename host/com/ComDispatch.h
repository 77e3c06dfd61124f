#pragma once

// Late-bound calls through IDispatch: a member called by its name, with arguments in their
// natural order. A failed call throws ComCallError (a HostError) that names the member and
// tells why. Windows only.

#include "host/HostError.h"
#include "host/com/ComRef.h"
#include "host/com/ComVariant.h"

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace velmo::com {

// A member of the object model: its name as automation spells it.
struct Member {
    const wchar_t* name;
};

// A call that failed: `Code()` is the HRESULT of the call (DISP_E_EXCEPTION when the object
// raised an error; the message then holds its description).
class ComCallError : public HostError {
public:
    ComCallError(const std::string& message, HRESULT code) : HostError(message), code_(code) {}
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

// "0x80020006"
std::string HresultText(HRESULT code);

// An object of the CAD, called by member names. Arguments are borrowed for the call; an out
// parameter is an argument made with MakeOutRef.
class Dispatch {
public:
    Dispatch() = default;
    explicit Dispatch(ComRef<IDispatch> object) : object_(std::move(object)) {}
    // The object held by `value` (VT_DISPATCH); throws HostError naming `member` otherwise.
    static Dispatch FromResult(const ComVariant& value, Member member);

    ComVariant Get(Member member, std::initializer_list<const ComVariant*> args = {});
    void Put(Member member, const ComVariant& value);
    ComVariant Call(Member member, std::initializer_list<const ComVariant*> args = {});
    // A property or method whose value is an object.
    Dispatch GetDispatch(Member member, std::initializer_list<const ComVariant*> args = {});
    Dispatch CallDispatch(Member member, std::initializer_list<const ComVariant*> args = {});

    IDispatch* Raw() const { return object_.Get(); }

private:
    ComVariant Invoke(Member member, WORD flags, const std::vector<const ComVariant*>& args);
    DISPID IdOf(Member member);

    ComRef<IDispatch> object_;
    // The ids asked of this object so far: each name crosses to the CAD once per object.
    std::vector<std::pair<const wchar_t*, DISPID>> ids_;
};

// The name of a member as UTF-8, for messages.
std::string NameOf(Member member);

}  // namespace velmo::com
