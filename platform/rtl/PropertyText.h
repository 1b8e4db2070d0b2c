// The text forms of property values in a stored description: texts,
// integers, "True"/"False", identifiers and sets ("[spsSusieDir,spsAppDir]").
// Each value type's form is written once here; a published property names
// the form it reads and writes in (PropertyTable.h). Identifiers compare
// ignoring letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Text.h"

std::optional<int64_t> PropertyInteger(const std::string &Value);
std::optional<bool> PropertyBoolean(const std::string &Value);
std::string BooleanText(bool Value);
// The position of Value among Names.
std::optional<size_t> PropertyIdent(std::string_view Value, std::span<const char *const> Names);
// Bit n for Names[n]; none for text that is not a set of those names.
std::optional<uint32_t> PropertySet(const std::string &Value, std::span<const char *const> Names);
std::string SetText(uint32_t Bits, std::span<const char *const> Names);

struct TIdentMapEntry {
    int64_t Value;
    const char *Name;
};

// Each form turns a value into its text and a text back into a value (none
// when the text is not a value of it).

struct TStringText {
    std::string ToText(const std::string &Value) const { return Value; }
    std::optional<std::string> FromText(const std::string &Text) const { return Text; }
};

struct TBooleanText {
    std::string ToText(bool Value) const { return BooleanText(Value); }
    std::optional<bool> FromText(const std::string &Text) const { return PropertyBoolean(Text); }
};

// Decimal, within Min..Max; a range wider than V (a colour's 0..0xFFFFFFFF
// in a signed TColor) keeps the bits.
template <class V> struct TIntegerText {
    int64_t Min, Max;
    std::string ToText(V Value) const { return std::to_string(Value); }
    std::optional<V> FromText(const std::string &Text) const
    {
        std::optional<int64_t> n = PropertyInteger(Text);
        if (!n || *n < Min || *n > Max)
            return std::nullopt;
        return static_cast<V>(*n);
    }
};

// An enumeration whose value n is named Names[n].
template <class E> struct TEnumText {
    std::span<const char *const> Names;
    std::string ToText(E Value) const
    {
        const auto at = static_cast<size_t>(Value);
        return at < Names.size() ? Names[at] : std::to_string(at);
    }
    std::optional<E> FromText(const std::string &Text) const
    {
        std::optional<size_t> at = PropertyIdent(Text, Names);
        return at ? std::optional<E>(static_cast<E>(*at)) : std::nullopt;
    }
};

// A set held as bits, bit n named Names[n].
template <class V> struct TSetText {
    std::span<const char *const> Names;
    std::string ToText(V Value) const { return SetText(Value, Names); }
    std::optional<V> FromText(const std::string &Text) const
    {
        std::optional<uint32_t> bits = PropertySet(Text, Names);
        return bits ? std::optional<V>(static_cast<V>(*bits)) : std::nullopt;
    }
};

// An integer that has an identifier for some of its values (colours,
// character sets): the identifier where there is one, the number otherwise.
template <class V> struct TIdentIntegerText {
    std::span<const TIdentMapEntry> Idents;
    TIntegerText<V> Number;
    std::string ToText(V Value) const
    {
        for (const TIdentMapEntry &e : Idents)
            if (static_cast<V>(e.Value) == Value)
                return e.Name;
        return Number.ToText(Value);
    }
    std::optional<V> FromText(const std::string &Text) const
    {
        for (const TIdentMapEntry &e : Idents)
            if (SameText(Text, e.Name))
                return static_cast<V>(e.Value);
        return Number.FromText(Text);
    }
};
