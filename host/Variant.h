#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velmo {

// A value as automation carries it: empty, a 16- or 32-bit integer, a double, a string, or an
// array of 16-bit integers, of doubles or of Variants. Extended data and selection filters
// cross the host interface in these shapes, so a reader checks the shape it gets.
class Variant {
public:
    using Int16Array = std::vector<std::int16_t>;
    using DoubleArray = std::vector<double>;
    using VariantArray = std::vector<Variant>;
    using Value = std::variant<std::monostate, std::int16_t, std::int32_t, double, std::string,
                               Int16Array, DoubleArray, VariantArray>;

    Variant() = default;
    Variant(std::int16_t v) : value_(v) {}
    Variant(std::int32_t v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}
    Variant(Int16Array v) : value_(std::move(v)) {}
    Variant(DoubleArray v) : value_(std::move(v)) {}
    Variant(VariantArray v) : value_(std::move(v)) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    template <typename T>
    bool Holds() const {
        return std::holds_alternative<T>(value_);
    }
    // The value as T; throws HostError when the Variant holds another type.
    template <typename T>
    const T& As() const;

    // A number of any numeric type as a double / as an integer; throws HostError otherwise.
    double ToDouble() const;
    std::int32_t ToInt() const;

    const Value& Get() const { return value_; }
    bool operator==(const Variant&) const = default;

private:
    Value value_;
};

}  // namespace velmo
