/*
 * Keeps the two sides of ownership in step: construction enters a component in its owner's list
 * and destruction takes it out, so an owner can delete through that list without meeting a dead
 * entry.
 */
#include "Component.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    // Each owned component removes itself from components_ while it is destroyed.
    while (!components_.empty()) delete components_.back();
}

std::int32_t TComponent::ComponentCount() const { return static_cast<std::int32_t>(components_.size()); }

TComponent* TComponent::Component(std::int32_t index) const
{
    if (index < 0 || index >= ComponentCount()) return nullptr;
    return components_[static_cast<std::size_t>(index)];
}

void TComponent::InsertComponent(TComponent* component) { components_.push_back(component); }

// A component that is not listed is ignored. The rest keep their creation order, which
// DestroyComponents relies on to delete the newest first.
void TComponent::RemoveComponent(TComponent* component)
{
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
}

}  // namespace vcl
