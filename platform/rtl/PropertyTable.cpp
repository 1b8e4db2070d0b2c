/*
 * Looks up properties along a chain of tables, from a class's own rows towards the root, so a
 * redeclared name hides the inherited one. The inherited table is held by pointer and must outlive
 * this one.
 */
#include "PropertyTable.h"

#include <algorithm>

#include "Text.h"

TPropertyTable::TPropertyTable(const TPropertyTable *Inherited, std::vector<TPublishedProperty> Own)
    : inherited_(Inherited), own_(std::move(Own))
{
}

const TPublishedProperty *TPropertyTable::Find(const std::string &Name) const
{
    for (const TPropertyTable *t = this; t != nullptr; t = t->inherited_)
        for (const TPublishedProperty &p : t->own_)
            if (SameText(p.Name, Name))
                return &p;
    return nullptr;
}

std::vector<std::string> TPropertyTable::Names() const
{
    std::vector<std::string> names = inherited_ != nullptr ? inherited_->Names() : std::vector<std::string>();
    // A redeclared name keeps its inherited position and spelling.
    for (const TPublishedProperty &p : own_)
        if (std::none_of(names.begin(), names.end(), [&](const std::string &n) { return SameText(n, p.Name); }))
            names.push_back(p.Name);
    return names;
}
