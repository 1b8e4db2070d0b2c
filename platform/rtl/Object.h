// The root object and class references: a class is a value that can be held,
// compared, asked for its parent and, when concrete, instantiated through a
// parameterless virtual constructor.
#pragma once

#include <memory>

class TObject;

struct TClassInfo {
    const char *Name;
    const TClassInfo *Parent;     // none for TObject
    TObject *(*NewInstance)();    // none for abstract classes

    // True for this class and every class derived from it.
    bool InheritsFrom(const TClassInfo *Other) const
    {
        for (const TClassInfo *c = this; c != nullptr; c = c->Parent)
            if (c == Other)
                return true;
        return false;
    }
};

using TClass = const TClassInfo *;

class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;

    static TClass ClassInfo()
    {
        static const TClassInfo info{"TObject", nullptr, nullptr};
        return &info;
    }
    virtual TClass ClassType() const { return ClassInfo(); }
    const char *ClassName() const { return ClassType()->Name; }
    bool InheritsFrom(TClass c) const { return ClassType()->InheritsFrom(c); }
};

namespace rtl_detail {
template <class T> TObject *New() { return new T(); }
}

// Declares a class reference for an abstract class.
#define LUMORA_CLASS(Name, ParentName)                                              \
public:                                                                             \
    static TClass ClassInfo()                                                       \
    {                                                                               \
        static const TClassInfo info{#Name, ParentName::ClassInfo(), nullptr};      \
        return &info;                                                               \
    }                                                                               \
    TClass ClassType() const override { return ClassInfo(); }

// Declares a class reference whose virtual constructor builds a Name.
#define LUMORA_CREATABLE_CLASS(Name, ParentName)                                    \
public:                                                                             \
    static TClass ClassInfo()                                                       \
    {                                                                               \
        static const TClassInfo info{#Name, ParentName::ClassInfo(),                \
                                     &rtl_detail::New<Name>};                       \
        return &info;                                                               \
    }                                                                               \
    TClass ClassType() const override { return ClassInfo(); }

// Instantiates a class through its virtual constructor, as Base.
template <class Base> std::unique_ptr<Base> CreateInstance(TClass c)
{
    if (c == nullptr || c->NewInstance == nullptr || !c->InheritsFrom(Base::ClassInfo()))
        return nullptr;
    return std::unique_ptr<Base>(static_cast<Base *>(c->NewInstance()));
}
