/*
 * Turns parameter values into a settings URL and a pasted URL back into values. Reading goes in
 * three steps: the text is cut into path and query, the query becomes a list of keys with optional
 * numbers, and that list is matched with the configuration to give final values. An empty optional
 * means "keep as it is" from the second step on. The functions share no state, and each step takes
 * the previous one's result as its argument.
 */
#include "framework/editor/VLMSettingsURL.h"

#include <algorithm>
#include <cmath>

#include "framework/editor/VLMEditorSite.h"
#include "framework/model/VLMCLocale.h"

namespace {

// Empty pieces are kept, so the result has at least one element and positions stay meaningful:
// "/slug/1.2" gives "", "slug" and "1.2".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const std::string& keyOf(const VLMParameter& p) {
    return p.minimalName.empty() ? p.codesafeName : p.minimalName;
}

// The pointer leads into the vector, so adding or erasing items can invalidate it.
std::optional<float>* find(VLMSettingsURLItems& items, const std::string& key) {
    for (auto& [k, v] : items)
        if (k == key)
            return &v;
    return nullptr;
}

void set(VLMSettingsURLItems& items, const std::string& key, std::optional<float> value) {
    if (std::optional<float>* existing = find(items, key))
        *existing = value;
    else
        items.emplace_back(key, value);
}

// A first-version URL as the product reads it today (VLMFirstVersionURL).
void applyFirstVersionRule(VLMSettingsURLItems& items, const VLMFirstVersionURL& rule) {
    if (!rule.levelKey.empty()) {
        // Only a numeric level is converted; an "x" leaves the level item in place and the switch
        // untouched.
        if (std::optional<float>* level = find(items, rule.levelKey); level && level->has_value()) {
            // The result is computed before the erase, which invalidates the level pointer. A
            // level of 0 turns the switch to 0, any other number to the rule's switch-on value.
            const float on = **level == 0 ? 0.0f : rule.switchOn;
            std::erase_if(items, [&](const auto& item) { return item.first == rule.levelKey; });
            set(items, rule.switchKey, on);
        }
    }
    // Runs after the switch conversion, so a switch set there counts as given. A key with "x" is
    // treated like an absent one and receives the rule's value.
    for (const auto& [key, value] : rule.missing) {
        std::optional<float>* given = find(items, key);
        if (!given || !given->has_value())
            set(items, key, value);
    }
}

}  // namespace

std::string VLMSettingsURLValueText(float value) { return VLMFormatNumberC("%.7g", value); }

std::string VLMSettingsURLForValues(const VLMMetadata& metadata,
                                    const std::vector<std::pair<const VLMParameter*, float>>& values) {
    std::string items;
    for (const auto& [p, value] : values) {
        // The comparison is exact, so even a tiny deviation from the initial value is written.
        // With nothing to list the URL ends in "/?".
        if (p->pid == 0 || value == p->initialValue)
            continue;
        if (!items.empty())
            items += '/';
        items += keyOf(*p) + ':' + VLMSettingsURLValueText(value);
    }
    return VLMBaseURLForPluginVersion(metadata) + "/?" + items;
}

std::optional<VLMSettingsURLParts> VLMParseAbsoluteURL(const std::string& text) {
    // Reading the bytes as unsigned keeps those of 0x80 and above, as in UTF-8 text, from
    // comparing as negative and being refused as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    std::size_t hostStart = colon + 3;
    std::size_t hostEnd = text.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = text.size();
    std::string authority = text.substr(hostStart, hostEnd - hostStart);
    // Without user info and port, something must remain.
    if (std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    // A "]" marks a bracketed IPv6 host, whose own colons must not be taken for a port separator.
    // The authority is only tested for being empty, so a port left there does no harm.
    if (std::size_t port = authority.rfind(':');
        port != std::string::npos && authority.find(']') == std::string::npos)
        authority.erase(port);
    if (authority.empty())
        return std::nullopt;

    VLMSettingsURLParts parts;
    std::string rest = text.substr(hostEnd);
    // The fragment goes first, so a "?" inside it cannot start a query.
    if (std::size_t hash = rest.find('#'); hash != std::string::npos)
        rest.erase(hash);
    std::size_t question = rest.find('?');
    parts.path = rest.substr(0, question);
    if (question != std::string::npos)
        parts.query = rest.substr(question + 1);
    return parts;
}

std::optional<float> VLMParseURLNumber(const std::string& text) {
    std::size_t i = 0, n = text.size();
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Digits before and after the point are counted together: ".5" and "5." pass, while "." alone
    // fails.
    std::size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    float value = static_cast<float>(VLMParseNumberC(text));
    // The syntax above admits no "inf" or "nan", so this catches numbers too large for a float,
    // such as 1e39.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

VLMSettingsURLItems VLMSettingsURLItemsFromParts(const VLMSettingsURLParts& parts,
                                                 const VLMMetadata* product) {
    VLMSettingsURLItems items;
    // One ":" anywhere in the query selects the current form for all of it; otherwise it is read
    // as "key=value" joined by "&".
    bool current = parts.query.find(':') != std::string::npos;
    if (!parts.query.empty()) {
        for (const std::string& item : split(parts.query, current ? '/' : '&')) {
            std::vector<std::string> pair = split(item, current ? ':' : '=');
            // Items without a separator or without a key are skipped, and so are unreadable
            // numbers, which leave an earlier value of the same key standing. Pieces after a
            // second separator are ignored: "a:1:2" gives 1.
            if (pair.size() < 2 || pair[0].empty())
                continue;
            if (pair[1] == "x") {
                set(items, pair[0], std::nullopt);
            } else if (std::optional<float> number = VLMParseURLNumber(pair[1])) {
                set(items, pair[0], number);
            }
        }
    }

    // The leading "/" makes the first piece empty, so the slug is at index 1 and the version at
    // index 2.
    std::vector<std::string> path = split(parts.path, '/');
    if (path.size() < 3)
        return items;
    const std::string& slug = path[1];
    const std::string& version = path[2];
    // Only the text before the first "." counts, so "1" and "1.10" match but "10.0" does not. The
    // rule also applies when the query is empty.
    if (product && slug == product->pluginURLSlug && version.substr(0, version.find('.')) == "1")
        applyFirstVersionRule(items, product->firstVersionURL);
    return items;
}

std::vector<std::pair<const VLMParameter*, float>> VLMSettingsURLFinalValues(
    const VLMConfig& config, const std::vector<const VLMParameter*>& controlled,
    const VLMSettingsURLItems& items) {
    // Each key resolved once; the last item naming a parameter decides it.
    std::vector<std::pair<const VLMParameter*, std::optional<float>>> named;
    for (const auto& [key, value] : items) {
        const VLMParameter* p = config.parameterForCodename(key);
        if (!p)
            continue;
        // Matching is by parameter rather than by key, because a codesafe and a minimal name can
        // lead to the same parameter.
        auto existing = std::find_if(named.begin(), named.end(), [p](const auto& n) { return n.first == p; });
        if (existing != named.end())
            existing->second = value;
        else
            named.emplace_back(p, value);
    }
    auto itemFor = [&](const VLMParameter* p) {
        return std::find_if(named.begin(), named.end(), [p](const auto& n) { return n.first == p; });
    };

    std::vector<std::pair<const VLMParameter*, float>> finals;
    for (const VLMParameter* p : controlled) {
        auto item = itemFor(p);
        // The three cases differ on purpose: no item resets to the initial value, a number is
        // taken over, and "x" adds no entry.
        if (item == named.end())
            finals.emplace_back(p, p->initialValue);
        else if (item->second)
            finals.emplace_back(p, *item->second);
    }
    // Parameters without a control are never reset; they appear only when an item gives them a
    // number.
    for (const auto& [p, value] : named)
        if (value && std::find(controlled.begin(), controlled.end(), p) == controlled.end())
            finals.emplace_back(p, *value);
    return finals;
}
