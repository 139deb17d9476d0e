/*
 * Readers here return a reference into the stored value or, when the kind or entry doesn't fit, to
 * one of the shared empty constants below. That is why lookups can be chained through absent
 * entries without a check. The writers, set and append, turn a value of another kind into an empty
 * container first, dropping what it held. They may also move entries, so references read earlier
 * must not be kept across them.
 */
#include "framework/model/VLMPlist.h"

#include "framework/model/VLMCLocale.h"

namespace {
const VLMPlist kNull;
const std::string kEmptyString;
const VLMPlist::Array kEmptyArray;
const VLMPlist::Dictionary kEmptyDictionary;

}  // namespace

double VLMPlist::doubleValue() const {
    switch (kind()) {
    case Kind::Boolean:
        return std::get<bool>(value_) ? 1.0 : 0.0;
    case Kind::Integer:
        return static_cast<double>(std::get<std::int64_t>(value_));
    case Kind::Real:
        return std::get<double>(value_);
    case Kind::String:
        return VLMParseNumberC(std::get<std::string>(value_));
    case Kind::Null:
    case Kind::Array:
    case Kind::Dictionary:
        return 0.0;
    }
    return 0.0;
}

const std::string& VLMPlist::stringValue() const {
    return isString() ? std::get<std::string>(value_) : kEmptyString;
}

std::size_t VLMPlist::count() const {
    if (isArray())
        return std::get<Array>(value_).size();
    if (isDictionary())
        return std::get<Dictionary>(value_).size();
    return 0;
}

const VLMPlist& VLMPlist::operator[](std::size_t i) const {
    const Array& a = arrayValue();
    return i < a.size() ? a[i] : kNull;
}

const VLMPlist::Array& VLMPlist::arrayValue() const {
    return isArray() ? std::get<Array>(value_) : kEmptyArray;
}

const VLMPlist::Dictionary& VLMPlist::dictionaryValue() const {
    return isDictionary() ? std::get<Dictionary>(value_) : kEmptyDictionary;
}

const VLMPlist& VLMPlist::objectForKey(const VLMPlist& key) const {
    for (const auto& [k, v] : dictionaryValue())
        if (k == key)
            return v;
    return kNull;
}

// Replacing keeps the key's position. The result is the dictionary itself, not the new entry, so
// calls chain.
VLMPlist& VLMPlist::set(VLMPlist key, VLMPlist value) {
    if (!isDictionary())
        value_ = Dictionary{};
    for (auto& [k, v] : std::get<Dictionary>(value_)) {
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    }
    std::get<Dictionary>(value_).emplace_back(std::move(key), std::move(value));
    return *this;
}

VLMPlist& VLMPlist::append(VLMPlist value) {
    if (!isArray())
        value_ = Array{};
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

// Nested lists use this operator too, so [2] equals [2.0]. Dictionaries compare as ordered lists:
// the same pairs in another order are unequal.
bool VLMPlist::operator==(const VLMPlist& other) const {
    if (isNumber() && other.isNumber())
        return doubleValue() == other.doubleValue();
    return value_ == other.value_;
}
