// A class's published properties, declared once as a table of name, read and
// write; TComponent derives writing, reading and the list of names from it,
// so the three cannot drift apart. Every property a stored description can
// write reads back.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class TComponent;

struct TPublishedProperty {
    std::string Name;
    // None when the value has no text form (a bound handler).
    std::function<std::optional<std::string>(const TComponent &)> Read;
    // False when the text is not a value of the property.
    std::function<bool(TComponent &, const std::string &)> Write;
};

class TPropertyTable {
public:
    // Own follows the properties of the class derived from; a name declared
    // again replaces the inherited property.
    TPropertyTable(const TPropertyTable *Inherited, std::vector<TPublishedProperty> Own);

    // Letter case does not count.
    const TPublishedProperty *Find(const std::string &Name) const;
    // The inherited names first, each name once.
    std::vector<std::string> Names() const;

private:
    const TPropertyTable *inherited_;
    std::vector<TPublishedProperty> own_;
};

// One row of class T's table: a name and either a text form with a getter
// and a setter, a text form with a field read and written directly, or a
// read and a write of its own.
template <class T> struct TProperty {
    template <class Form, class Get, class Set>
    TProperty(const char *AName, Form AForm, Get AGet, Set ASet)
        : Name(AName),
          Read([AForm, AGet](const T &C) -> std::optional<std::string> { return AForm.ToText(std::invoke(AGet, C)); }),
          Write([AForm, ASet](T &C, const std::string &Text) {
              auto value = AForm.FromText(Text);
              if (!value)
                  return false;
              std::invoke(ASet, C, *value);
              return true;
          })
    {
    }

    template <class Form, class Field>
        requires std::is_member_object_pointer_v<Field>
    TProperty(const char *AName, Form AForm, Field AField)
        : TProperty(AName, AForm, AField, [AField](T &C, const auto &Value) { std::invoke(AField, C) = Value; })
    {
    }

    TProperty(const char *AName, std::function<std::optional<std::string>(const T &)> ARead,
              std::function<bool(T &, const std::string &)> AWrite)
        : Name(AName), Read(std::move(ARead)), Write(std::move(AWrite))
    {
    }

    std::string Name;
    std::function<std::optional<std::string>(const T &)> Read;
    std::function<bool(T &, const std::string &)> Write;
};

// Class T's table; Inherited is none for the root class. Its rows are only
// ever reached through a T, whose Properties() returns this table, so the
// casts below hold.
template <class T>
TPropertyTable PropertiesOf(const TPropertyTable *Inherited, std::initializer_list<TProperty<T>> Own)
{
    std::vector<TPublishedProperty> rows;
    rows.reserve(Own.size());
    for (const TProperty<T> &p : Own)
        rows.push_back({p.Name, [read = p.Read](const TComponent &C) { return read(static_cast<const T &>(C)); },
                        [write = p.Write](TComponent &C, const std::string &Text) {
                            return write(static_cast<T &>(C), Text);
                        }});
    return TPropertyTable(Inherited, std::move(rows));
}

template <class T>
TPropertyTable PropertiesOf(const TPropertyTable &Inherited, std::initializer_list<TProperty<T>> Own)
{
    return PropertiesOf<T>(&Inherited, Own);
}
