#include "host/Variant.h"

#include "host/HostError.h"

namespace velmo {

template <typename T>
const T& Variant::As() const {
    if (const T* v = std::get_if<T>(&value_)) {
        return *v;
    }
    throw HostError("value has the wrong type");
}

// The body of As is visible only here, so a type used elsewhere needs its own line in this list or
// the program does not link.
template const std::int16_t& Variant::As<std::int16_t>() const;
template const std::int32_t& Variant::As<std::int32_t>() const;
template const double& Variant::As<double>() const;
template const std::string& Variant::As<std::string>() const;
template const Variant::Int16Array& Variant::As<Variant::Int16Array>() const;
template const Variant::DoubleArray& Variant::As<Variant::DoubleArray>() const;
template const Variant::VariantArray& Variant::As<Variant::VariantArray>() const;

double Variant::ToDouble() const {
    if (const auto* v = std::get_if<double>(&value_)) {
        return *v;
    }
    if (const auto* v = std::get_if<std::int16_t>(&value_)) {
        return *v;
    }
    if (const auto* v = std::get_if<std::int32_t>(&value_)) {
        return *v;
    }
    throw HostError("value is not a number");
}

// A double is refused even when it is whole, such as 2.0, so nothing is rounded.
std::int32_t Variant::ToInt() const {
    if (const auto* v = std::get_if<std::int16_t>(&value_)) {
        return *v;
    }
    if (const auto* v = std::get_if<std::int32_t>(&value_)) {
        return *v;
    }
    throw HostError("value is not an integer");
}

}  // namespace velmo
