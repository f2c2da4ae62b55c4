// The longest key that begins a text: a trie over bytes, built once from a
// set of keys and read by many lookups. A character map keeps two, one of
// its byte sequences and one of its texts (their UTF-8), and decodes and
// encodes by the longest match of each. Internal to the character maps.
//
// Threads: immutable after build(), and may be shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strbank::charmap {

class LongestMatch {
  public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Distinct, non-empty keys and the value of each (a value is never none).
    void build(std::vector<std::pair<std::string, std::uint32_t>> keys);

    struct Match {
        std::uint32_t value = none;
        std::size_t length = 0;  // 0: no key begins text
    };
    // The longest key that text begins with.
    Match longest(std::string_view text) const;

    // Whether some key of two or more bytes begins with byte b: when not, the
    // key of b alone (single(b)) is the whole answer.
    bool begins_longer(unsigned char b) const { return nodes_[root_[b]].count != 0; }
    // The value of the key of the one byte b, or none.
    std::uint32_t single(unsigned char b) const { return nodes_[root_[b]].value; }
    // Whether some key longer than text begins with it.
    bool begins_longer_than(std::string_view text) const;
    // Whether some key is a proper prefix of another.
    bool has_prefix_keys() const { return prefix_keys_; }

  private:
    struct Node {
        std::uint32_t value = none;
        std::uint32_t first = 0;  // its children: edges first to first + count
        std::uint32_t count = 0;
        // A node of many children (the lead byte of a UTF-8 block) finds
        // them in a table of 256, dense_[dense * 256 + byte], 0 for none.
        std::uint32_t dense = none;
    };
    static constexpr std::uint32_t dense_from = 8;  // children
    struct Pending {
        std::size_t begin, end;  // the keys below the node
        std::size_t depth;       // the bytes they share
        std::uint32_t node;
    };
    void add(const std::vector<std::pair<std::string, std::uint32_t>>& keys, Pending next,
             std::vector<Pending>& pending);

    // Node 0 is an empty leaf, the child of the root for a byte no key begins with.
    std::vector<Node> nodes_ = std::vector<Node>(1);
    std::vector<unsigned char> edge_bytes_;  // sorted within each node
    std::vector<std::uint32_t> edge_nodes_;
    std::vector<std::uint32_t> dense_;
    std::array<std::uint32_t, 256> root_{};
    bool prefix_keys_ = false;
};

}  // namespace strbank::charmap
