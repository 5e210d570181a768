#include "platform/Component.h"

#include <algorithm>

namespace korvanta {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->insertComponent(this);
}

TComponent::~TComponent()
{
    // Owned components are destroyed last-created first; each one removes
    // itself from components_ as it goes.
    while (!components_.empty()) delete components_.back();
    if (owner_) owner_->removeComponent(this);
}

void TComponent::insertComponent(TComponent* component) { components_.push_back(component); }

void TComponent::removeComponent(TComponent* component)
{
    const auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
}

}  // namespace korvanta
