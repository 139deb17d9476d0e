#pragma once
// A small property-list value: the loosely typed lists and maps of the
// description model (ranges, dims, tagged labels, channel restrictions,
// preset dictionaries). Reading never fails: a missing entry or a value of
// another kind reads as absent (null, 0, empty), as a nil object would.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class VLMPlist {
public:
    using Array = std::vector<VLMPlist>;
    // Keys keep their insertion order; maps here hold a handful of entries, so
    // lookups are linear. Keys may be numbers (the `dims` map) or texts.
    using Dictionary = std::vector<std::pair<VLMPlist, VLMPlist>>;

    enum class Kind { Null, Boolean, Integer, Real, String, Array, Dictionary };

    VLMPlist() = default;
    VLMPlist(bool b) : value_(b) {}
    VLMPlist(int i) : value_(static_cast<std::int64_t>(i)) {}
    VLMPlist(unsigned i) : value_(static_cast<std::int64_t>(i)) {}
    VLMPlist(std::int64_t i) : value_(i) {}
    VLMPlist(double d) : value_(d) {}
    // A number made from a 32-bit float keeps the float's exact value.
    VLMPlist(float f) : value_(static_cast<double>(f)) {}
    VLMPlist(const char* s) : value_(std::string(s)) {}
    VLMPlist(std::string s) : value_(std::move(s)) {}
    VLMPlist(std::string_view s) : value_(std::string(s)) {}
    VLMPlist(Array a) : value_(std::move(a)) {}
    VLMPlist(Dictionary d) : value_(std::move(d)) {}

    static VLMPlist array(std::initializer_list<VLMPlist> items) { return VLMPlist(Array(items)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const {
        return kind() == Kind::Integer || kind() == Kind::Real || kind() == Kind::Boolean;
    }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }

    // Numbers and booleans give their value; a text gives its leading decimal
    // number (0 when it has none); everything else gives 0.
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    bool boolValue() const { return doubleValue() != 0.0; }
    // Empty unless the value is a text.
    const std::string& stringValue() const;

    // Entries of an array or dictionary; 0 for anything else.
    std::size_t count() const;
    // Entry i of an array; null when out of range or not an array.
    const VLMPlist& operator[](std::size_t i) const;
    const Array& arrayValue() const;
    const Dictionary& dictionaryValue() const;
    // Entry under a key; null when absent or not a dictionary. Number keys
    // match by value, text keys exactly.
    const VLMPlist& objectForKey(const VLMPlist& key) const;
    const VLMPlist& objectForKey(std::string_view key) const { return objectForKey(VLMPlist(key)); }
    const VLMPlist& objectForKey(const std::string& key) const { return objectForKey(std::string_view(key)); }
    const VLMPlist& objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }

    // Building helpers (used by generated tables and tests).
    VLMPlist& set(VLMPlist key, VLMPlist value);
    VLMPlist& append(VLMPlist value);

    // Numbers compare by value whatever their kind (an integer 2 equals a real
    // 2.0), as numbers in a property list do; other kinds compare structurally.
    bool operator==(const VLMPlist& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Dictionary> value_;
};
