/*
 * Keeps the ownership tree and gives access to published properties by name. Construction enters a
 * component in its owner's list and destruction takes it out, so both sides of the link change
 * together. The property calls go through the virtual Properties table, so they see what a derived
 * class publishes.
 */
#include "Component.h"

#include <algorithm>

#include "Exception.h"
#include "PropertyTable.h"
#include "PropertyText.h"
#include "Text.h"

TComponent::TComponent(TComponent *AOwner) : owner_(AOwner)
{
    if (owner_ != nullptr) {
        if (owner_->Designing())
            state_ |= csDesigning;
        owner_->InsertComponent(this);
    }
}

TComponent::~TComponent()
{
    state_ |= csDestroying;
    // The child is unlinked before the delete, so its destructor does not call RemoveComponent on
    // this list. The list is read afresh each round because a child's destructor may change it.
    while (!components_.empty()) {
        TComponent *c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_ != nullptr)
        owner_->RemoveComponent(this);
}

TComponent *TComponent::Components(int Index) const
{
    if (Index < 0 || Index >= ComponentCount())
        RaiseListIndexError(Index);
    return components_[static_cast<size_t>(Index)];
}

TComponent *TComponent::FindComponent(const std::string &AName) const
{
    // An empty name matches nothing, even when unnamed components are in the list.
    for (TComponent *c : components_)
        if (!AName.empty() && SameText(c->Name(), AName))
            return c;
    return nullptr;
}

void TComponent::SetDesigning(bool Value)
{
    if (Value)
        state_ |= csDesigning;
    else
        state_ &= static_cast<TComponentState>(~csDesigning);
}

void TComponent::EndLoading()
{
    // The flag goes first, so Loaded already sees the component as no longer loading.
    state_ &= static_cast<TComponentState>(~csLoading);
    Loaded();
}

void TComponent::Loaded() {}

const TPropertyTable &TComponent::Properties() const
{
    static const TPropertyTable table =
        PropertiesOf<TComponent>(nullptr, {{"Name", TStringText(), &TComponent::Name, &TComponent::SetName}});
    return table;
}

bool TComponent::WriteProperty(const std::string &Property, const std::string &Value)
{
    const TPublishedProperty *p = Properties().Find(Property);
    return p != nullptr && p->Write(*this, Value);
}

std::optional<std::string> TComponent::ReadProperty(const std::string &Property) const
{
    const TPublishedProperty *p = Properties().Find(Property);
    return p != nullptr ? p->Read(*this) : std::nullopt;
}

std::vector<std::string> TComponent::PublishedProperties() const
{
    return Properties().Names();
}

void TComponent::InsertComponent(TComponent *C)
{
    components_.push_back(C);
}

void TComponent::RemoveComponent(TComponent *C)
{
    // Keeps the order of the rest, on which newest-first destruction depends.
    components_.erase(std::remove(components_.begin(), components_.end(), C), components_.end());
}
