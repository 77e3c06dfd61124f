/*
 * Converts between automation VARIANTs and the host's Variant, and builds or reads the single
 * shapes that member calls use. Outgoing values are built in a ComVariant, with arrays filled
 * under a lock in MakeArray before the result takes them over. Incoming values first pass through
 * WithValue, which strips references, so the readers switch on a plain type code. ReadDoubles and
 * ReadPoint go through FromComVariant and then check the resulting Variant. Ownership moves by
 * bitwise copy followed by emptying the source, so each string, array or object keeps one owner.
 * Unexpected shapes end in a HostError.
 */
#include "host/com/ComVariant.h"

#include "host/HostError.h"

#include <cstdio>
#include <limits>

namespace velmo::com {

namespace {

// A VARTYPE has 16 bits, so four hex digits hold it with its flags: an array of doubles (VT_ARRAY
// | VT_R8) prints as 0x2005.
std::string TypeName(VARTYPE type) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(type));
    return text;
}

// Being noreturn lets the readers end a switch or a lambda with this call and return nothing after
// it.
[[noreturn]] void ThrowShape(std::string_view what, std::string_view expected, VARTYPE type) {
    throw HostError(std::string(what) + ": expected " + std::string(expected) +
                    ", got automation type " + TypeName(type));
}

// Owns a SAFEARRAY until it is handed to a VARIANT.
class SafeArrayOwner {
public:
    // Takes the result of a SafeArrayCreate call directly: null there means the allocation failed,
    // so an owner that exists starts out with a real array.
    explicit SafeArrayOwner(SAFEARRAY* array) : array_(array) {
        if (array_ == nullptr) {
            throw HostError("out of memory for an automation array");
        }
    }
    ~SafeArrayOwner() {
        if (array_ != nullptr) {
            SafeArrayDestroy(array_);
        }
    }
    SafeArrayOwner(const SafeArrayOwner&) = delete;
    SafeArrayOwner& operator=(const SafeArrayOwner&) = delete;
    SAFEARRAY* Get() const { return array_; }
    // Leaves null behind, so the destructor no longer destroys the array.
    SAFEARRAY* Release() { return std::exchange(array_, nullptr); }

private:
    SAFEARRAY* array_;
};

// The elements of a SAFEARRAY, locked while it lives.
class ArrayData {
public:
    // The lock is taken here and given back in the destructor. When the access call fails the
    // constructor throws, the destructor does not run, and no lock is released that was never
    // taken. The array itself is borrowed and must outlive this object.
    explicit ArrayData(SAFEARRAY* array) : array_(array) {
        if (FAILED(SafeArrayAccessData(array_, &data_))) {
            throw HostError("automation array cannot be read");
        }
    }
    ~ArrayData() { SafeArrayUnaccessData(array_); }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    // The cast is unchecked: T must be the C type of the array's element type, such as double for
    // VT_R8.
    template <typename T>
    T* As() const {
        return static_cast<T*>(data_);
    }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};

// Creates a vector of `count` elements with lower bound 0 and lets `fill` write them in place.
// `Element` must match `type`, since `fill` writes through a raw pointer. A throw from `fill`
// first unlocks the array and then destroys it, because `data` goes before `array`.
template <typename Element, typename Fill>
ComVariant MakeArray(VARTYPE type, std::size_t count, Fill fill) {
    SafeArrayOwner array(SafeArrayCreateVector(type, 0, static_cast<ULONG>(count)));
    // With no elements there is nothing to write, and the result is still a real array, with no
    // elements, rather than VT_EMPTY. The inner scope ends the lock before the array is handed
    // over; a locked array cannot be destroyed.
    if (count > 0) {
        ArrayData data(array.Get());
        fill(data.As<Element>());
    }
    ComVariant result;
    // From here nothing throws, so the type code and the pointer are set together and the
    // ComVariant becomes the array's only owner.
    result.Get().vt = static_cast<VARTYPE>(VT_ARRAY | type);
    result.Get().parray = array.Release();
    return result;
}

// The number of elements of a one-dimensional array.
std::size_t ElementCount(SAFEARRAY* array) {
    // A null array counts as empty, which also keeps callers from locking it.
    if (array == nullptr) {
        return 0;
    }
    if (SafeArrayGetDim(array) != 1) {
        throw HostError("automation array has " + std::to_string(SafeArrayGetDim(array)) +
                        " dimensions, expected one");
    }
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Both bounds are inclusive and the lower one need not be 0: bounds 1 to 3 give 3 elements,
    // and bounds 0 to -1 give none.
    return upper < lower ? 0 : static_cast<std::size_t>(upper - lower + 1);
}

// Copies the elements out one by one, so the result does not depend on the array once the lock is
// gone. `Element` must be the array's stored type; the caller has matched it against the type
// code.
template <typename Element, typename Out>
std::vector<Out> ReadArray(SAFEARRAY* array) {
    const std::size_t count = ElementCount(array);
    std::vector<Out> result;
    result.reserve(count);
    if (count > 0) {
        ArrayData data(array);
        const Element* elements = data.As<Element>();
        for (std::size_t i = 0; i < count; ++i) {
            result.push_back(static_cast<Out>(elements[i]));
        }
    }
    return result;
}

// A by-reference value as a value of its own type, sharing the referenced data (not owned: it
// must not be cleared).
VARIANT Dereferenced(const VARIANT& value) {
    // `byref` shares its storage with the typed pointers below, so this one test covers them all.
    if (value.byref == nullptr) {
        throw HostError("automation value refers to nothing");
    }
    VARIANT plain;
    VariantInit(&plain);
    // Removing the flag leaves the type of the target: VT_BYREF | VT_I4 is 0x4003 and becomes
    // 0x0003, VT_I4.
    const VARTYPE type = static_cast<VARTYPE>(value.vt & ~VT_BYREF);
    plain.vt = type;
    if ((type & VT_ARRAY) != 0) {
        // Copies only the array pointer. The array still belongs to whoever owns the reference,
        // and a null one is read later as empty.
        plain.parray = value.pparray != nullptr ? *value.pparray : nullptr;
        return plain;
    }
    switch (type) {
        case VT_I1:
            plain.cVal = *value.pcVal;
            break;
        case VT_UI1:
            plain.bVal = *value.pbVal;
            break;
        case VT_I2:
            plain.iVal = *value.piVal;
            break;
        case VT_UI2:
            plain.uiVal = *value.puiVal;
            break;
        case VT_I4:
            plain.lVal = *value.plVal;
            break;
        case VT_UI4:
            plain.ulVal = *value.pulVal;
            break;
        case VT_INT:
            plain.intVal = *value.pintVal;
            break;
        case VT_UINT:
            plain.uintVal = *value.puintVal;
            break;
        case VT_I8:
            plain.llVal = *value.pllVal;
            break;
        case VT_UI8:
            plain.ullVal = *value.pullVal;
            break;
        case VT_R4:
            plain.fltVal = *value.pfltVal;
            break;
        case VT_R8:
            plain.dblVal = *value.pdblVal;
            break;
        case VT_BOOL:
            plain.boolVal = *value.pboolVal;
            break;
        case VT_ERROR:
            plain.scode = *value.pscode;
            break;
        case VT_BSTR:
            // The string pointer, like the object pointers below, is copied without a new string
            // or reference, so clearing `plain` would free the owner's data.
            plain.bstrVal = *value.pbstrVal;
            break;
        case VT_DISPATCH:
            plain.pdispVal = *value.ppdispVal;
            break;
        case VT_UNKNOWN:
            plain.punkVal = *value.ppunkVal;
            break;
        default:
            // Reports the code with its VT_BYREF flag still set, so the message shows that a
            // reference was passed. VT_VARIANT has no case because WithValue follows those
            // references beforehand.
            ThrowShape("automation value", "a value", value.vt);
    }
    return plain;
}

// Calls `read` with the value itself, through any number of references.
template <typename Read>
auto WithValue(const VARIANT& value, Read read) {
    const VARIANT* inner = &value;
    // Follows VARIANTs that point to VARIANTs until one holds something else. That last one may
    // still be a reference to a typed value, which is resolved after the loop.
    while (inner->vt == (VT_BYREF | VT_VARIANT)) {
        if (inner->pvarVal == nullptr) {
            throw HostError("automation value refers to nothing");
        }
        inner = inner->pvarVal;
    }
    if ((inner->vt & VT_BYREF) != 0) {
        // `plain` is a local that borrows its data, so `read` must copy the content or add a
        // reference, and must not return a pointer to the VARIANT itself.
        const VARIANT plain = Dereferenced(*inner);
        return read(plain);
    }
    return read(*inner);
}

// Takes a 64-bit number so that unsigned 32-bit input arrives unchanged: a VT_UI4 of 3000000000 is
// seen as that and refused, not wrapped to a negative value.
std::int32_t Narrowed(long long number) {
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        throw HostError("automation integer " + std::to_string(number) + " does not fit 32 bits");
    }
    return static_cast<std::int32_t>(number);
}

// Expects a value already stripped of VT_BYREF by WithValue; a flagged type code would match no
// case and throw.
Variant FromPlain(const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_I2:
            return Variant(static_cast<std::int16_t>(value.iVal));
        case VT_I4:
            return Variant(static_cast<std::int32_t>(value.lVal));
        case VT_INT:
            return Variant(static_cast<std::int32_t>(value.intVal));
        case VT_I1:
            return Variant(static_cast<std::int16_t>(value.cVal));
        case VT_UI1:
            return Variant(static_cast<std::int16_t>(value.bVal));
        case VT_UI2:
            return Variant(static_cast<std::int32_t>(value.uiVal));
        case VT_UI4:
            return Variant(Narrowed(static_cast<long long>(value.ulVal)));
        case VT_UINT:
            return Variant(Narrowed(static_cast<long long>(value.uintVal)));
        case VT_I8:
            return Variant(Narrowed(value.llVal));
        case VT_UI8:
            // Compared as unsigned before any conversion: going through Narrowed would first turn
            // values above the signed 64-bit range negative.
            if (value.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int32_t>::max())) {
                throw HostError("automation integer does not fit 32 bits");
            }
            return Variant(static_cast<std::int32_t>(value.ullVal));
        case VT_BOOL:
            // VARIANT_TRUE is -1, so the comparison, not the stored number, gives the 1 or 0.
            return Variant(static_cast<std::int16_t>(value.boolVal != VARIANT_FALSE));
        case VT_R4:
            return Variant(static_cast<double>(value.fltVal));
        case VT_R8:
            return Variant(value.dblVal);
        case VT_BSTR:
            return Variant(Utf8FromBstr(value.bstrVal));
        case VT_ARRAY | VT_I2:
            return Variant(ReadArray<SHORT, std::int16_t>(value.parray));
        case VT_ARRAY | VT_R8:
            return Variant(ReadArray<double, double>(value.parray));
        case VT_ARRAY | VT_VARIANT: {
            const std::size_t count = ElementCount(value.parray);
            Variant::VariantArray items;
            items.reserve(count);
            if (count > 0) {
                ArrayData data(value.parray);
                const VARIANT* elements = data.As<VARIANT>();
                for (std::size_t i = 0; i < count; ++i) {
                    // Goes back through FromComVariant rather than FromPlain, since an element may
                    // itself be a reference or a nested array. If one of them throws, `data` still
                    // unlocks the array.
                    items.push_back(FromComVariant(elements[i]));
                }
            }
            return Variant(std::move(items));
        }
        default:
            ThrowShape("automation value", "a number, a text or an array", value.vt);
    }
}

}  // namespace

// Passing the length keeps embedded null characters. An empty text gives an allocated string of
// length zero, so a null result can only mean that the allocation failed.
Bstr::Bstr(std::string_view utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    value_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (value_ == nullptr) {
        throw HostError("out of memory for an automation string");
    }
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    // Without this test a self-move would free the string and then keep the dangling pointer.
    if (this != &other) {
        SysFreeString(value_);
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

std::string Bstr::ToUtf8() const {
    return Utf8FromBstr(value_);
}

std::string Utf8FromBstr(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    // The length comes from the BSTR's own prefix, so the text does not stop at an embedded null.
    // The null case has returned by now, as a view needs a valid pointer.
    return Utf8FromWide(std::wstring_view(text, SysStringLen(text)));
}

// Takes the bits as they are, without copying the string or adding a reference. Resetting the
// source to VT_EMPTY is what stops both destructors from releasing the same content.
ComVariant::ComVariant(ComVariant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
}

ComVariant& ComVariant::operator=(ComVariant&& other) noexcept {
    if (this != &other) {
        // The old content goes first, since the bitwise copy below would overwrite its only
        // pointer.
        VariantClear(&value_);
        value_ = other.value_;
        VariantInit(&other.value_);
    }
    return *this;
}

VARIANT* ComVariant::Receive() {
    // The callee overwrites the slot without looking at it, so whatever was held must be released
    // here. Afterwards the slot is a valid VT_EMPTY, even if the call never fills it.
    VariantClear(&value_);
    return &value_;
}

VARIANT ComVariant::Release() {
    const VARIANT value = value_;
    VariantInit(&value_);
    return value;
}

// Picks the branch by the held type at compile time. Scalars are written into `result`; texts and
// arrays return a value built by their own helper.
ComVariant ToComVariant(const Variant& value) {
    return std::visit(
        [](const auto& v) -> ComVariant {
            using T = std::decay_t<decltype(v)>;
            ComVariant result;
            VARIANT& out = result.Get();
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.vt = VT_EMPTY;
            } else if constexpr (std::is_same_v<T, std::int16_t>) {
                out.vt = VT_I2;
                out.iVal = v;
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                out.vt = VT_I4;
                out.lVal = v;
            } else if constexpr (std::is_same_v<T, double>) {
                out.vt = VT_R8;
                out.dblVal = v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return MakeText(v);
            } else if constexpr (std::is_same_v<T, Variant::Int16Array>) {
                return MakeArray<SHORT>(VT_I2, v.size(), [&v](SHORT* elements) {
                    for (std::size_t i = 0; i < v.size(); ++i) {
                        elements[i] = v[i];
                    }
                });
            } else if constexpr (std::is_same_v<T, Variant::DoubleArray>) {
                return MakeDoubles(v);
            } else {
                // A type added to Variant without a branch here stops the build instead of being
                // treated as an array.
                static_assert(std::is_same_v<T, Variant::VariantArray>);
                // Each element is converted before the array is locked, so that a failure
                // leaves nothing half made.
                std::vector<ComVariant> items;
                items.reserve(v.size());
                for (const Variant& item : v) {
                    items.push_back(ToComVariant(item));
                }
                return MakeArray<VARIANT>(VT_VARIANT, items.size(), [&items](VARIANT* elements) {
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        // Release empties each item as its bits go into the array, so nested
                        // strings and arrays now belong to the array and are cleared with it.
                        elements[i] = items[i].Release();
                    }
                });
            }
            return result;
        },
        value.Get());
}

Variant FromComVariant(const VARIANT& value) {
    return WithValue(value, [](const VARIANT& plain) { return FromPlain(plain); });
}

// The error code in a VT_ERROR value is how automation marks an optional argument as omitted;
// VT_EMPTY would count as a value that was passed.
ComVariant MakeMissing() {
    ComVariant result;
    result.Get().vt = VT_ERROR;
    result.Get().scode = DISP_E_PARAMNOTFOUND;
    return result;
}

ComVariant MakeText(std::string_view utf8) {
    // The string is allocated before the VARIANT is typed, so a failure here never leaves a
    // VT_BSTR without its string.
    Bstr text(utf8);
    ComVariant result;
    result.Get().vt = VT_BSTR;
    result.Get().bstrVal = text.Release();
    return result;
}

ComVariant MakeInt(std::int32_t value) {
    return ToComVariant(Variant(value));
}

ComVariant MakeDouble(double value) {
    return ToComVariant(Variant(value));
}

// Built directly, as Variant has no Boolean alternative and an integer would travel as VT_I2 or
// VT_I4.
ComVariant MakeBool(bool value) {
    ComVariant result;
    result.Get().vt = VT_BOOL;
    result.Get().boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

// A point travels as a VT_R8 array of its coordinates, the form that ReadPoint takes back.
ComVariant MakePoint(const Point3& point) {
    return MakeDoubles(std::vector<double>(point.begin(), point.end()));
}

ComVariant MakeDoubles(const std::vector<double>& values) {
    return MakeArray<double>(VT_R8, values.size(), [&values](double* elements) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            elements[i] = values[i];
        }
    });
}

ComVariant MakeOutRef(ComVariant& target) {
    ComVariant result;
    result.Get().vt = VT_BYREF | VT_VARIANT;
    // Only the address is stored. Clearing a by-reference VARIANT leaves its target alone, so
    // `target` keeps ownership of what the call writes into it.
    result.Get().pvarVal = &target.Get();
    return result;
}

// Takes only VT_BSTR: numbers are not formatted, and VT_EMPTY throws. A null BSTR is still a text,
// the empty one.
std::string ReadText(const VARIANT& value, std::string_view what) {
    return WithValue(value, [what](const VARIANT& plain) {
        if (plain.vt != VT_BSTR) {
            ThrowShape(what, "a text", plain.vt);
        }
        return Utf8FromBstr(plain.bstrVal);
    });
}

double ReadDouble(const VARIANT& value, std::string_view what) {
    // The return type is spelled out because the cases yield different arithmetic types, which
    // could not be deduced as one.
    return WithValue(value, [what](const VARIANT& plain) -> double {
        switch (plain.vt) {
            case VT_R8:
                return plain.dblVal;
            case VT_R4:
                return plain.fltVal;
            case VT_I2:
                return plain.iVal;
            case VT_I4:
                return plain.lVal;
            case VT_INT:
                return plain.intVal;
            case VT_I8:
                // A double holds integers exactly only up to 2^53; larger ones are rounded.
                return static_cast<double>(plain.llVal);
            default:
                ThrowShape(what, "a number", plain.vt);
        }
    });
}

// Accepts integer types only, so a double throws even when it is whole. Unlike FromComVariant it
// keeps the full 64-bit range.
std::int64_t ReadInteger(const VARIANT& value, std::string_view what) {
    return WithValue(value, [what](const VARIANT& plain) -> std::int64_t {
        switch (plain.vt) {
            case VT_I1:
                return plain.cVal;
            case VT_UI1:
                return plain.bVal;
            case VT_I2:
                return plain.iVal;
            case VT_UI2:
                return plain.uiVal;
            case VT_I4:
                return plain.lVal;
            case VT_UI4:
                return plain.ulVal;
            case VT_INT:
                return plain.intVal;
            case VT_UINT:
                return plain.uintVal;
            case VT_I8:
                return plain.llVal;
            case VT_UI8:
                // Only this type can exceed the signed result: 2^63 - 1 still passes and 2^63
                // throws.
                if (plain.ullVal >
                    static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())) {
                    throw HostError(std::string(what) + ": integer does not fit 64 bits");
                }
                return static_cast<std::int64_t>(plain.ullVal);
            default:
                ThrowShape(what, "an integer", plain.vt);
        }
    });
}

bool ReadBool(const VARIANT& value, std::string_view what) {
    return WithValue(value, [what](const VARIANT& plain) -> bool {
        switch (plain.vt) {
            case VT_BOOL:
                // Any nonzero value counts as true, not just VARIANT_TRUE, and the integer cases
                // below follow the same rule.
                return plain.boolVal != VARIANT_FALSE;
            case VT_I2:
                return plain.iVal != 0;
            case VT_I4:
                return plain.lVal != 0;
            default:
                ThrowShape(what, "a Boolean", plain.vt);
        }
    });
}

std::vector<double> ReadDoubles(const VARIANT& value, std::string_view what) {
    // Reuses the general conversion, so references and both array forms are already resolved. An
    // array of VT_I2 arrives as its own type, matches none of the tests below and throws.
    const Variant read = FromComVariant(value);
    if (read.Holds<Variant::DoubleArray>()) {
        return read.As<Variant::DoubleArray>();
    }
    if (read.Holds<Variant::VariantArray>()) {
        // Some servers hand numbers as an array of VARIANTs.
        std::vector<double> numbers;
        for (const Variant& item : read.As<Variant::VariantArray>()) {
            numbers.push_back(item.ToDouble());
        }
        return numbers;
    }
    // VT_EMPTY and VT_NULL stand for a list without numbers rather than an error.
    if (read.IsEmpty()) {
        return {};
    }
    throw HostError(std::string(what) + ": expected an array of doubles");
}

Point3 ReadPoint(const VARIANT& value, std::string_view what) {
    const std::vector<double> numbers = ReadDoubles(value, what);
    // Also catches an empty value, which ReadDoubles gives as zero numbers.
    if (numbers.size() != 3) {
        throw HostError(std::string(what) + ": expected a point of three doubles, got " +
                        std::to_string(numbers.size()));
    }
    return {numbers[0], numbers[1], numbers[2]};
}

IDispatch* ReadObject(const VARIANT& value, std::string_view what) {
    return WithValue(value, [what](const VARIANT& plain) -> IDispatch* {
        if (plain.vt == VT_DISPATCH && plain.pdispVal != nullptr) {
            // The VARIANT keeps its own reference and will release it, so the returned pointer
            // needs one more.
            plain.pdispVal->AddRef();
            return plain.pdispVal;
        }
        if (plain.vt == VT_UNKNOWN && plain.punkVal != nullptr) {
            IDispatch* object = nullptr;
            // A successful QueryInterface has already added the caller's reference, so there is no
            // AddRef here. An object without IDispatch falls through to the error, as does a null
            // pointer of either type.
            if (SUCCEEDED(plain.punkVal->QueryInterface(IID_IDispatch,
                                                        reinterpret_cast<void**>(&object)))) {
                return object;
            }
        }
        ThrowShape(what, "an object", plain.vt);
    });
}

}  // namespace velmo::com
