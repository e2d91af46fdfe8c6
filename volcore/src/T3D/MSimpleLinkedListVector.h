// Many singly linked lists sharing one item pool. A list is walked from its
// head through `next` until -1.
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

template <class Value>
struct MSimpleLinkedListVector {
  struct Item {
    Value value;
    int32_t next;
  };

  std::vector<int32_t> heads;
  std::vector<Item> items;
  int32_t freeHead = -1;

  MSimpleLinkedListVector(int32_t listCount, int32_t capacity) : heads(listCount, -1) { items.reserve(capacity); }

  // Adds value at the front of list `list`, reusing a free item when there is one.
  void PushFront(int32_t list, const Value& value) {
    int32_t item;
    if (freeHead != -1) {
      item = freeHead;
      freeHead = items[item].next;
      items[item] = {value, heads[list]};
    } else {
      item = static_cast<int32_t>(items.size());
      items.push_back({value, heads[list]});
    }
    heads[list] = item;
  }
};

}  // namespace volcore
