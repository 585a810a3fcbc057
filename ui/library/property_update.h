#pragma once

// The setter half of a notifying Qt property: stores `value` in `field` and emits the owner's
// `changed` signal, only when the value is new. Returns whether it was.
template <typename Owner, typename Value>
bool updateProperty(Owner* owner, Value& field, const Value& value, void (Owner::*changed)()) {
    if (field == value) return false;
    field = value;
    emit(owner->*changed)();
    return true;
}
