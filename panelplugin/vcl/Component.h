#pragma once
// Components owning components: an owner destroys what it owns, and a component
// leaves its owner's list when it is destroyed first.
//
// An owner destroys what it owns while it is still entirely itself: what goes may
// call the owner's virtual functions on its way (a form asks its application for
// the presenter), and once a destructor body has run the object is only its base.
// So every component class, the toolkit's and those derived from them, destroys
// its owned components first thing in its destructor (DestroyComponents, or a
// base's function that wraps it); the base destructors then find nothing left.
//
// An owner may be an object of the other copy of the toolkit (the host's
// application object owns the plug-in's panel), so every operation an owned
// component performs on its owner is virtual: it runs the owner's own code.
#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    virtual std::int32_t ComponentCount() const;
    virtual TComponent* Component(std::int32_t index) const;  // null when out of range
    virtual void InsertComponent(TComponent* component);
    virtual void RemoveComponent(TComponent* component);

protected:
    // Destroys every owned component, newest first; a second call finds none.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

}  // namespace vcl
