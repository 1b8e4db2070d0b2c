// TComponent: owner, name and state. An owner frees the components it owns
// when it is destroyed, newest first; a component freed earlier leaves its
// owner's list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Object.h"

class TPropertyTable;

enum TComponentStateFlag : uint8_t {
    csLoading = 1u << 0,
    csDesigning = 1u << 1,
    csDestroying = 1u << 2,
};
using TComponentState = uint8_t;

class TComponent : public TObject {
    LUMORA_CLASS(TComponent, TObject)
public:
    // The new component takes the design-mode flag from its owner.
    explicit TComponent(TComponent *AOwner);
    ~TComponent() override;

    TComponent *Owner() const { return owner_; }
    const std::string &Name() const { return name_; }
    void SetName(std::string Value) { name_ = std::move(Value); }
    TComponentState ComponentState() const { return state_; }
    bool Designing() const { return (state_ & csDesigning) != 0; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent *Components(int Index) const;
    TComponent *FindComponent(const std::string &AName) const;

    // Published properties, discoverable by name at run time, in their text
    // form as a stored description holds them ("True", "[spsSusieDir,spsAppDir]").
    // The stored-description reader sets them; false when there is no such
    // property or the text is not a value of it. All three follow the table
    // that Properties returns.
    bool WriteProperty(const std::string &Property, const std::string &Value);
    std::optional<std::string> ReadProperty(const std::string &Property) const;
    std::vector<std::string> PublishedProperties() const;
    // The class's table: a class that publishes properties of its own
    // returns one made with PropertiesOf from its parent's.
    virtual const TPropertyTable &Properties() const;

    // For the stored-description loader and for tests.
    void SetDesigning(bool Value);
    void BeginLoading() { state_ |= csLoading; }
    // Clears the loading flag and calls Loaded.
    void EndLoading();

protected:
    // Called once the component's stored description has been read.
    virtual void Loaded();

private:
    void InsertComponent(TComponent *C);
    void RemoveComponent(TComponent *C);

    TComponent *owner_;
    std::string name_;
    TComponentState state_ = 0;
    std::vector<TComponent *> components_;
};
