/*
 * Keeps mirror base URLs in the order they are tried and maps file addresses between them; each
 * method finds an address's base through baseOf, reordering only changes bases_, and first_ stays
 * fixed.
 */
#include "support/MirrorList.h"

#include <algorithm>
#include <utility>

MirrorList::MirrorList(std::vector<std::string> bases)
    : bases_(std::move(bases)), first_(bases_.empty() ? std::string() : bases_.front()) {}

void MirrorList::prefer(const std::string& base) {
    const auto found = std::find(bases_.begin(), bases_.end(), base);
    if (found != bases_.end()) {
        // Rotating [begin, found + 1) puts found first and shifts the bases before it back by one.
        std::rotate(bases_.begin(), found, found + 1);
    }
}

const std::string* MirrorList::baseOf(const std::string& address) const {
    const std::string* under = nullptr;
    for (const std::string& base : bases_) {
        if (address.starts_with(base) && (under == nullptr || base.size() > under->size())) {
            under = &base;
        }
    }
    return under;
}

std::string MirrorList::listed(const std::string& address) const {
    const std::string* under = baseOf(address);
    return under == nullptr ? address : first_ + address.substr(under->size());
}

void MirrorList::demote(const std::string& address) {
    const std::string* under = baseOf(address);
    if (under == nullptr) {
        return;
    }
    const auto found = std::find(bases_.begin(), bases_.end(), *under);
    std::rotate(found, found + 1, bases_.end());
}

std::vector<std::string> MirrorList::addresses(const std::string& address) const {
    const std::string* under = baseOf(address);
    if (under == nullptr) {
        return {address};
    }
    const std::string rest = address.substr(under->size());
    std::vector<std::string> all;
    all.reserve(bases_.size());
    for (const std::string& base : bases_) {
        all.push_back(base + rest);
    }
    return all;
}
