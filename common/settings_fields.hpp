#pragma once

#include <cstddef>
#include <string_view>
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

namespace detail {

// The number of ordered pairs of fields of `table`, each field with itself included, that
// `match`.
template <typename Table, typename Match>
constexpr std::size_t matching_pairs(const Table& table, Match match) {
    return std::apply(
        [&](const auto&... a) {
            const auto matches_of = [&](const auto& field) {
                return (std::size_t{match(field, a)} + ...);
            };
            return (matches_of(a) + ...);
        },
        table);
}

// Whether two keys, either of which may be null (no alias), are one.
constexpr bool same_key(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::string_view(a) == std::string_view(b);
}

}  // namespace detail

/// Whether every field of `table` fills a member that no other field fills.
template <typename Table>
constexpr bool fills_each_member_once(const Table& table) {
    const auto same_member = [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>) {
            return a.member == b.member;
        } else {
            return false;
        }
    };
    return detail::matching_pairs(table, same_member) == std::tuple_size_v<Table>;
}

/// Whether every field of `table` reads keys that no other field reads, its alias counted as a
/// key.
template <typename Table>
constexpr bool reads_each_key_once(const Table& table) {
    const auto share_key = [](const auto& a, const auto& b) {
        using detail::same_key;
        return same_key(a.key, b.key) || same_key(a.key, b.alias) || same_key(a.alias, b.key) ||
               same_key(a.alias, b.alias);
    };
    return detail::matching_pairs(table, share_key) == std::tuple_size_v<Table>;
}

namespace detail {

template <typename Table>
struct TableRecord;
template <typename Record, typename... T, typename... Clamp>
struct TableRecord<std::tuple<SettingField<Record, T, Clamp>...>> {
    using type = Record;
};

// Compiles only for a table that fills every member of its record once, each from keys of its
// own.
template <const auto& table>
struct CheckedTable {
    using Table = std::remove_cv_t<std::remove_reference_t<decltype(table)>>;
    using Record = typename TableRecord<Table>::type;
    static_assert(std::tuple_size_v<Table> == member_count<Record>(),
                  "every member of a settings record needs a field in its table");
    static_assert(fills_each_member_once(table),
                  "a settings record's field table lists a member twice");
    static_assert(reads_each_key_once(table), "a settings record's field table lists a key twice");
};

}  // namespace detail

/// The record that the field table `table` fills; names it only when the table fills every member
/// once (as many fields as members, none filling a member another fills) and no two fields read
/// one key, whether as key or alias.
template <const auto& table>
using RecordOf = typename detail::CheckedTable<table>::Record;

}  // namespace vanto
