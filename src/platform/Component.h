#pragma once
// TComponent: ownership for the non-visual components (ciphers, digest). A
// component created with an owner is destroyed by that owner's destructor,
// unless it was destroyed first, in which case it has already left its owner.
// Components are neither copied nor moved: owners hold their addresses. A
// component given an owner must be created with new, since the owner deletes it.

#include <vector>

namespace korvanta {

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }

private:
    void insertComponent(TComponent* component);
    void removeComponent(TComponent* component);

    TComponent* owner_;
    std::vector<TComponent*> components_;
};

}  // namespace korvanta
