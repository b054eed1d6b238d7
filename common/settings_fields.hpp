#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/clamps.hpp"

namespace vanto {

/// A setting taken as read.
struct NoClamp {};

/// A setting raised to `lo` after reading, NaN included (at_least).
template <typename T>
struct AtLeast {
    T lo;
};
template <typename T>
AtLeast(T) -> AtLeast<T>;

/// A setting clamped to [lo, hi] after reading, NaN left as it is (clamped).
template <typename T>
struct Clamped {
    T lo;
    T hi;
};
template <typename T>
Clamped(T, T) -> Clamped<T>;

/// `value` as `clamp` leaves it.
template <typename T>
T apply_clamp(T value, NoClamp) {
    return value;
}
template <typename T>
T apply_clamp(T value, AtLeast<T> clamp) {
    return at_least(value, clamp.lo);
}
template <typename T>
T apply_clamp(T value, Clamped<T> clamp) {
    return clamped(value, clamp.lo, clamp.hi);
}

/// How the value under a key becomes the member and back, for a member held in other units than
/// its key is read in; both null for a member that holds the value as read.
template <typename T>
struct KeyUnits {
    T (*to_member)(T) = nullptr;
    T (*to_key)(T) = nullptr;
};

/// One setting of `Record`: the dictionary key, the member it fills (whose default initialiser
/// is the setting's default) and the clamp applied once every key is read. `alias`, when not
/// null, is a key read in place of `key` when the dictionary lacks `key`; `units` convert a
/// value given under the key (an absent key leaves the default as it is).
template <typename Record, typename T, typename Clamp>
struct SettingField {
    const char* key;
    T Record::*member;
    Clamp clamp;
    const char* alias;
    KeyUnits<T> units;
};

/// The field of `member`, read from `key` and clamped by `clamp`.
template <typename Record, typename T, typename Clamp = NoClamp>
constexpr SettingField<Record, T, Clamp> setting_field(const char* key, T Record::*member,
                                                       Clamp clamp = {}) {
    return {key, member, clamp, nullptr, {}};
}

/// The field of `member`, read from `key`, or from `alias` when the dictionary lacks `key`.
template <typename Record, typename T>
constexpr SettingField<Record, T, NoClamp> aliased_setting_field(const char* key, const char* alias,
                                                                 T Record::*member) {
    return {key, member, NoClamp{}, alias, {}};
}

/// The field of `member`, read from `key` in other units and converted by `units`.
template <typename Record, typename T>
constexpr SettingField<Record, T, NoClamp> converted_setting_field(const char* key,
                                                                   T Record::*member,
                                                                   KeyUnits<T> units) {
    return {key, member, NoClamp{}, nullptr, units};
}

/// The member's value as it would be given under the field's key.
template <typename Record, typename T, typename Clamp>
T key_value(const SettingField<Record, T, Clamp>& field, const Record& record) {
    const T value = record.*field.member;
    return field.units.to_key == nullptr ? value : field.units.to_key(value);
}

/// Calls `f` on every field of `table`, in table order.
template <typename Table, typename F>
void for_each_field(const Table& table, F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, table);
}

namespace detail {

// Converts to any member type; only named in unevaluated brace initialisers.
struct AnyMember {
    template <typename T>
    operator T() const;
};

template <typename Record, typename Indices, typename = void>
struct BraceInitialisable : std::false_type {};
template <typename Record, std::size_t... I>
struct BraceInitialisable<Record, std::index_sequence<I...>,
                          std::void_t<decltype(Record{(void(I), AnyMember{})...})>>
    : std::true_type {};

}  // namespace detail

/// The number of members of the aggregate `Record` (whose members are no aggregates).
template <typename Record, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (detail::BraceInitialisable<Record, std::make_index_sequence<N + 1>>::value) {
        return member_count<Record, N + 1>();
    } else {
        return N;
    }
}

}  // namespace vanto
