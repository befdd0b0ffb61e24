#pragma once
// Components owning components: an owner destroys what it owns, and a component
// leaves its owner's list when it is destroyed first.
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
    // Destroys every owned component, newest first. A derived class whose parts the
    // owned components still use calls this in its own destructor.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

}  // namespace vcl
