#pragma once

// Automation values of COM (VARIANT, SAFEARRAY, BSTR) to and from the host interface's Variant,
// in one place, with owners that free what they hold. Text is UTF-8 on our side and UTF-16 in
// a BSTR. Windows only.

#include "host/Automation.h"
#include "host/Variant.h"
#include "host/WideText.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::com {

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8);
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept;

    BSTR Get() const { return value_; }
    // Hands the string over to a VARIANT or an out parameter that frees it.
    BSTR Release() { return std::exchange(value_, nullptr); }
    std::string ToUtf8() const;

private:
    BSTR value_ = nullptr;
};

// The text of a BSTR as UTF-8; a null BSTR is the empty text.
std::string Utf8FromBstr(BSTR text);

// Owns one VARIANT: cleared (its string, array or object released) when it goes.
class ComVariant {
public:
    ComVariant() { VariantInit(&value_); }
    ~ComVariant() { VariantClear(&value_); }
    ComVariant(const ComVariant&) = delete;
    ComVariant& operator=(const ComVariant&) = delete;
    ComVariant(ComVariant&& other) noexcept;
    ComVariant& operator=(ComVariant&& other) noexcept;

    VARIANT& Get() { return value_; }
    const VARIANT& Get() const { return value_; }
    // Empties it and gives it to a call that fills it.
    VARIANT* Receive();
    // Hands the value over; the caller clears it.
    VARIANT Release();

private:
    VARIANT value_;
};

// Velmo's Variant as automation carries it: empty as VT_EMPTY, integers as VT_I2 / VT_I4, a
// double as VT_R8, a text as VT_BSTR, arrays as one-dimensional SAFEARRAYs of VT_I2, VT_R8 or
// VT_VARIANT (lower bound 0).
ComVariant ToComVariant(const Variant& value);

// An automation value as Velmo's Variant. By-reference values are read through their
// reference. VT_NULL is empty; VT_BOOL is a 16-bit 1 or 0; VT_I1, VT_UI1, VT_UI2 widen to 16 or
// 32 bits; VT_I8, VT_UI4 and VT_UI8 become 32-bit integers when they fit; VT_R4 becomes a
// double. Arrays must be one-dimensional arrays of VT_I2, VT_R8 or VT_VARIANT. Anything else
// (objects, other arrays, a number too large) throws HostError.
Variant FromComVariant(const VARIANT& value);

// Values in the shapes the object model uses for its members.
ComVariant MakeMissing();  // an optional argument left out: VT_ERROR, DISP_E_PARAMNOTFOUND
ComVariant MakeText(std::string_view utf8);
ComVariant MakeInt(std::int32_t value);
ComVariant MakeDouble(double value);
ComVariant MakeBool(bool value);
ComVariant MakePoint(const Point3& point);
ComVariant MakeDoubles(const std::vector<double>& values);
// Passes `target` as VT_BYREF|VT_VARIANT, the shape of an out parameter; `target` must outlive
// the call.
ComVariant MakeOutRef(ComVariant& target);

// Readers of the member values; each throws HostError naming `what` for another shape.
std::string ReadText(const VARIANT& value, std::string_view what);
double ReadDouble(const VARIANT& value, std::string_view what);
std::int64_t ReadInteger(const VARIANT& value, std::string_view what);
bool ReadBool(const VARIANT& value, std::string_view what);
Point3 ReadPoint(const VARIANT& value, std::string_view what);
std::vector<double> ReadDoubles(const VARIANT& value, std::string_view what);
// The object a member gave, with a reference of its own (the caller releases it).
IDispatch* ReadObject(const VARIANT& value, std::string_view what);

}  // namespace velmo::com
