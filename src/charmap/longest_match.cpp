#include "charmap/longest_match.h"

#include <algorithm>

namespace strbank::charmap {

void LongestMatch::build(std::vector<std::pair<std::string, std::uint32_t>> keys) {
    std::sort(keys.begin(), keys.end());
    nodes_.assign(1, Node{});
    edge_bytes_.clear();
    edge_nodes_.clear();
    dense_.clear();
    root_.fill(0);
    prefix_keys_ = false;
    // The keys beginning with each byte, a sorted run each; the nodes below
    // are filled from a list of those still to fill, not by recursion, as a
    // key may be as long as a line of the map file.
    std::vector<Pending> pending;
    for (std::size_t begin = 0; begin < keys.size();) {
        const auto b = static_cast<unsigned char>(keys[begin].first[0]);
        std::size_t end = begin;
        while (end < keys.size() && static_cast<unsigned char>(keys[end].first[0]) == b) ++end;
        root_[b] = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{});
        pending.push_back({begin, end, 1, root_[b]});
        begin = end;
    }
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        add(keys, next, pending);
    }
}

// Fills the node of next, which stands for the first depth bytes shared by
// keys[begin, end), and adds its children to pending.
void LongestMatch::add(const std::vector<std::pair<std::string, std::uint32_t>>& keys, Pending next,
                       std::vector<Pending>& pending) {
    auto [begin, end, depth, node] = next;
    if (keys[begin].first.size() == depth) {
        // Sorted, the key that ends here comes first among those it begins.
        nodes_[node].value = keys[begin].second;
        if (end - begin > 1)
            prefix_keys_ = true;
        ++begin;
    }
    // The children's edges are contiguous: placed before any grandchild's.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = begin; i < end;) {
        const char b = keys[i].first[depth];
        std::size_t j = i;
        while (j < end && keys[j].first[depth] == b) ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    nodes_[node].first = static_cast<std::uint32_t>(edge_bytes_.size());
    nodes_[node].count = static_cast<std::uint32_t>(runs.size());
    for (const auto& [i, j] : runs) {
        edge_bytes_.push_back(static_cast<unsigned char>(keys[i].first[depth]));
        edge_nodes_.push_back(static_cast<std::uint32_t>(nodes_.size()));
        nodes_.push_back(Node{});
    }
    const std::uint32_t first = nodes_[node].first;
    if (runs.size() >= dense_from) {
        nodes_[node].dense = static_cast<std::uint32_t>(dense_.size() / 256);
        dense_.resize(dense_.size() + 256, 0);
        for (std::size_t k = 0; k < runs.size(); ++k)
            dense_[nodes_[node].dense * std::size_t{256} + edge_bytes_[first + k]] =
                edge_nodes_[first + k];
    }
    for (std::size_t k = 0; k < runs.size(); ++k)
        pending.push_back({runs[k].first, runs[k].second, depth + 1, edge_nodes_[first + k]});
}

LongestMatch::Match LongestMatch::longest(std::string_view text) const {
    Match best;
    if (text.empty())
        return best;
    std::uint32_t node = root_[static_cast<unsigned char>(text[0])];
    for (std::size_t i = 1;; ++i) {
        const Node& n = nodes_[node];
        if (n.value != none)
            best = {n.value, i};
        if (n.count == 0 || i == text.size())
            return best;
        if (n.dense != none) {
            node = dense_[n.dense * std::size_t{256} + static_cast<unsigned char>(text[i])];
            continue;  // node 0 for none: an empty leaf, which ends the walk
        }
        const unsigned char* bytes = edge_bytes_.data() + n.first;
        const unsigned char* at =
            std::lower_bound(bytes, bytes + n.count, static_cast<unsigned char>(text[i]));
        if (at == bytes + n.count || *at != static_cast<unsigned char>(text[i]))
            return best;
        node = edge_nodes_[n.first + static_cast<std::size_t>(at - bytes)];
    }
}

bool LongestMatch::begins_longer_than(std::string_view text) const {
    if (text.empty())
        return true;
    std::uint32_t node = root_[static_cast<unsigned char>(text[0])];
    for (std::size_t i = 1; i < text.size() && node != 0; ++i) {
        const Node& n = nodes_[node];
        const unsigned char* bytes = edge_bytes_.data() + n.first;
        const unsigned char* at =
            std::lower_bound(bytes, bytes + n.count, static_cast<unsigned char>(text[i]));
        node = at == bytes + n.count || *at != static_cast<unsigned char>(text[i])
                   ? 0
                   : edge_nodes_[n.first + static_cast<std::size_t>(at - bytes)];
    }
    return nodes_[node].count != 0;
}

}  // namespace strbank::charmap
