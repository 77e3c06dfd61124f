/*
 * Stores a triangle's side lengths as extended data on an entity and reads them back. Writer and
 * reader share only the layout of two parallel arrays, so a change to one needs the same change in
 * the other.
 */
#include "annotate/TriangleTag.h"

namespace velmo {

void WriteTriangleTag(Entity& text, const TAcadPoint& c0, const TAcadPoint& c1,
                      const TAcadPoint& c2) {
    // Each code describes the value at the same index. Corners (0, 0), (3, 0), (3, 4) store 3, 4,
    // 5.
    static const Variant types(Variant::Int16Array{1001, 1010});
    const Variant values(Variant::VariantArray{
        Variant(kTriangleTagApplication),
        Variant(Variant::DoubleArray{static_cast<double>(PointDistance(c0, c1)),
                                     static_cast<double>(PointDistance(c1, c2)),
                                     static_cast<double>(PointDistance(c2, c0))})});
    text.WriteTagData(types, values);
}

std::optional<std::array<double, 3>> ReadTriangleTag(Entity& entity) {
    Variant types;
    Variant values;
    entity.ReadTagData(kTriangleTagApplication, types, values);
    if (!types.Holds<Variant::Int16Array>() || !values.Holds<Variant::VariantArray>()) {
        return std::nullopt;
    }
    const auto& items = values.As<Variant::VariantArray>();
    // The size test must come first to keep items[1] in range.
    if (items.size() < 2 || !items[1].Holds<Variant::DoubleArray>()) {
        return std::nullopt;
    }
    const auto& lengths = items[1].As<Variant::DoubleArray>();
    if (lengths.size() != 3) {
        return std::nullopt;
    }
    return std::array<double, 3>{lengths[0], lengths[1], lengths[2]};
}

}  // namespace velmo
