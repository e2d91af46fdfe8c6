#include "kernels/SupernodalCholesky.h"

#include <metis.h>

#include <Eigen/Cholesky>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>

#include "parallel/ParallelThreadCount.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

// A list of lists over 0 .. n - 1: the items of list k are items[start[k]]
// to items[start[k + 1] - 1].
struct Lists {
  std::vector<int64_t> start;
  std::vector<int32_t> items;
};

// The lists of `count` owners from (owner, item) pairs, in pair order.
template <class Pairs>
Lists listsOf(int32_t count, const Pairs& forEachPair) {
  Lists lists;
  lists.start.assign(size_t(count) + 1, 0);
  forEachPair([&](int32_t owner, int32_t) { ++lists.start[size_t(owner) + 1]; });
  std::partial_sum(lists.start.begin(), lists.start.end(), lists.start.begin());
  lists.items.resize(size_t(lists.start.back()));
  std::vector<int64_t> next(lists.start.begin(), lists.start.end() - 1);
  forEachPair([&](int32_t owner, int32_t item) { lists.items[size_t(next[size_t(owner)]++)] = item; });
  return lists;
}

// The elimination tree of the lower triangle whose row k holds the columns
// rows.items[rows.start[k] ..] (all below k): the parent of each column, -1
// at a root (Liu's algorithm with path compression).
std::vector<int32_t> eliminationTree(int32_t n, const Lists& rows) {
  std::vector<int32_t> parent(static_cast<size_t>(n), -1), ancestor(static_cast<size_t>(n), -1);
  for (int32_t k = 0; k < n; ++k) {
    for (int64_t p = rows.start[size_t(k)]; p < rows.start[size_t(k) + 1]; ++p) {
      for (int32_t i = rows.items[size_t(p)]; i != -1 && i < k;) {
        const int32_t next = ancestor[size_t(i)];
        ancestor[size_t(i)] = k;
        if (next == -1) parent[size_t(i)] = k;
        i = next;
      }
    }
  }
  return parent;
}

// The nodes of a forest in a depth-first postorder: children before their
// parent, each subtree contiguous, children in increasing order.
std::vector<int32_t> postorderOf(const std::vector<int32_t>& parent) {
  const auto n = static_cast<int32_t>(parent.size());
  std::vector<int32_t> firstChild(static_cast<size_t>(n), -1), nextSibling(static_cast<size_t>(n), -1);
  for (int32_t j = n - 1; j >= 0; --j) {
    if (parent[size_t(j)] == -1) continue;
    nextSibling[size_t(j)] = firstChild[size_t(parent[size_t(j)])];
    firstChild[size_t(parent[size_t(j)])] = j;
  }
  std::vector<int32_t> order, stack;
  order.reserve(static_cast<size_t>(n));
  for (int32_t root = 0; root < n; ++root) {
    if (parent[size_t(root)] != -1) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int32_t top = stack.back();
      const int32_t child = firstChild[size_t(top)];
      if (child == -1) {
        stack.pop_back();
        order.push_back(top);
      } else {
        firstChild[size_t(top)] = nextSibling[size_t(child)];
        stack.push_back(child);
      }
    }
  }
  return order;
}

// The entries of each column of L (the diagonal included): each row's
// nonzeros are the nodes of its row subtree, the paths from its entries up
// to it in the elimination tree.
std::vector<int32_t> columnCountsOf(const std::vector<int32_t>& parent, const Lists& rows) {
  const auto n = static_cast<int32_t>(parent.size());
  std::vector<int32_t> counts(static_cast<size_t>(n), 1), mark(static_cast<size_t>(n), -1);
  for (int32_t k = 0; k < n; ++k) {
    mark[size_t(k)] = k;
    for (int64_t p = rows.start[size_t(k)]; p < rows.start[size_t(k) + 1]; ++p) {
      for (int32_t node = rows.items[size_t(p)]; node != -1 && mark[size_t(node)] != k; node = parent[size_t(node)]) {
        ++counts[size_t(node)];
        mark[size_t(node)] = k;
      }
    }
  }
  return counts;
}

// METIS's nested-dissection order of the graph: the new place of each vertex
// (identity for a graph without edges); false when METIS fails. METIS
// seeds its randomness per call, so the order is the same every time; it is
// called from one thread at a time, its randomness being shared.
bool nestedDissection(int32_t n, const Lists& neighbours, std::vector<int32_t>& newOf) {
  newOf.resize(static_cast<size_t>(n));
  if (neighbours.items.empty()) {
    std::iota(newOf.begin(), newOf.end(), 0);
    return true;
  }
  static std::mutex metisLock;
  std::vector<idx_t> xadj(neighbours.start.begin(), neighbours.start.end());
  std::vector<idx_t> adjncy(neighbours.items.begin(), neighbours.items.end());
  std::vector<idx_t> perm(static_cast<size_t>(n)), iperm(static_cast<size_t>(n));
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  // A mesh's vertices hardly ever share their whole neighbourhood, which
  // METIS would otherwise look for to merge them.
  options[METIS_OPTION_COMPRESS] = 0;
  idx_t vertices = n;
  const std::lock_guard lock(metisLock);
  if (METIS_NodeND(&vertices, xadj.data(), adjncy.data(), nullptr, options, perm.data(), iperm.data()) != METIS_OK)
    return false;
  std::copy(iperm.begin(), iperm.end(), newOf.begin());
  return true;
}

// Whether a supernode of `columns` columns holding `zeros` explicit zeros
// among `entries` is still worth its dense storage: small ones always,
// larger ones with few zeros.
bool relaxedEnough(int64_t columns, double zeros, double entries) {
  const double share = zeros / entries;
  return columns <= 4 || (columns <= 16 && share < 0.8) || (columns <= 48 && share < 0.1) || share < 0.05;
}

}  // namespace

// A dense front and the place of each row of the matrix in it.
struct SupernodalCholesky::Front {
  std::vector<double> buffer;
  std::vector<int32_t> place;
};

void SupernodalCholesky::analyzePattern(const Matrix& A) {
  info_ = Eigen::InvalidInput;
  analysedNonZeros_ = -1;
  size_ = A.cols();
  const auto n = static_cast<int32_t>(size_);
  const auto forEachLowerEntry = [&](const auto& visit) {
    for (int32_t j = 0; j < n; ++j)
      for (Matrix::InnerIterator it(A, j); it; ++it)
        if (it.row() >= j) visit(static_cast<int32_t>(it.row()), j, static_cast<int64_t>(&it.value() - A.valuePtr()));
  };
  const Lists neighbours = listsOf(n, [&](const auto& pair) {
    forEachLowerEntry([&](int32_t i, int32_t j, int64_t) {
      if (i == j) return;
      pair(i, j);
      pair(j, i);
    });
  });
  std::vector<int32_t> dissection;
  if (!nestedDissection(n, neighbours, dissection)) return;

  // The elimination tree in the dissection's order, then its postorder: the
  // final order, in which every subtree (and so every supernode) is a run.
  const auto rowsIn = [&](const std::vector<int32_t>& order) {
    return listsOf(n, [&](const auto& pair) {
      forEachLowerEntry([&](int32_t i, int32_t j, int64_t) {
        if (i != j) pair(std::max(order[size_t(i)], order[size_t(j)]), std::min(order[size_t(i)], order[size_t(j)]));
      });
    });
  };
  const std::vector<int32_t> tree = eliminationTree(n, rowsIn(dissection));
  const std::vector<int32_t> post = postorderOf(tree);
  std::vector<int32_t> placeInPost(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) placeInPost[size_t(post[size_t(k)])] = k;
  newOf_.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) newOf_[size_t(i)] = placeInPost[size_t(dissection[size_t(i)])];
  std::vector<int32_t> parent(static_cast<size_t>(n), -1);
  for (int32_t j = 0; j < n; ++j)
    if (tree[size_t(j)] != -1) parent[size_t(placeInPost[size_t(j)])] = placeInPost[size_t(tree[size_t(j)])];

  // A's lower triangle by new column.
  columnStart_.assign(size_t(n) + 1, 0);
  forEachLowerEntry([&](int32_t i, int32_t j, int64_t) {
    ++columnStart_[size_t(std::min(newOf_[size_t(i)], newOf_[size_t(j)])) + 1];
  });
  std::partial_sum(columnStart_.begin(), columnStart_.end(), columnStart_.begin());
  entries_.resize(size_t(columnStart_.back()));
  std::vector<int64_t> next(columnStart_.begin(), columnStart_.end() - 1);
  forEachLowerEntry([&](int32_t i, int32_t j, int64_t source) {
    const int32_t a = newOf_[size_t(i)], b = newOf_[size_t(j)];
    entries_[size_t(next[size_t(std::min(a, b))]++)] = {std::max(a, b), source};
  });

  formSupernodes(parent, columnCountsOf(parent, rowsIn(newOf_)));
  gatherRows();
  analysedNonZeros_ = A.nonZeros();
  info_ = Eigen::Success;
}

void SupernodalCholesky::formSupernodes(const std::vector<int32_t>& parent, const std::vector<int32_t>& columnCounts) {
  const auto n = static_cast<int32_t>(parent.size());
  std::vector<int32_t> childCount(static_cast<size_t>(n), 0);
  for (const int32_t p : parent)
    if (p != -1) ++childCount[size_t(p)];
  // Fundamental supernodes: a column joins the previous one when it is its
  // only child's parent and has one entry less.
  struct Candidate {
    int32_t first, end;
    int64_t rowsBelow;
    double zeros = 0;
    bool alive = true;
  };
  std::vector<Candidate> candidates;
  std::vector<int32_t> candidateOf(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    const bool joins = j > 0 && parent[size_t(j) - 1] == j && childCount[size_t(j)] == 1 &&
                       columnCounts[size_t(j) - 1] == columnCounts[size_t(j)] + 1;
    if (joins)
      candidates.back().end = j + 1;
    else
      candidates.push_back({j, j + 1, 0});
    candidateOf[size_t(j)] = static_cast<int32_t>(candidates.size()) - 1;
  }
  for (Candidate& c : candidates) c.rowsBelow = columnCounts[size_t(c.first)] - (c.end - c.first);
  // Relaxed: a supernode merges into its parent when its columns come right
  // before the parent's and the zeros the merged block holds are few.
  const auto stored = [](double columns, double rowsBelow) {
    return columns * (columns + 1) / 2 + columns * rowsBelow;
  };
  for (Candidate& child : candidates) {
    const int32_t up = parent[size_t(child.end) - 1];
    if (up == -1) continue;
    Candidate& p = candidates[size_t(candidateOf[size_t(up)])];
    if (p.first != child.end) continue;
    const double columns = (child.end - child.first) + (p.end - p.first);
    const double entries = stored(columns, double(p.rowsBelow));
    const double nonzeros = stored(child.end - child.first, double(child.rowsBelow)) - child.zeros +
                            stored(p.end - p.first, double(p.rowsBelow)) - p.zeros;
    if (!relaxedEnough(int64_t(columns), entries - nonzeros, entries)) continue;
    p.first = child.first;
    p.zeros = entries - nonzeros;
    child.alive = false;
  }
  supernodes_.clear();
  std::vector<int32_t> supernodeOf(static_cast<size_t>(n));
  for (const Candidate& c : candidates) {
    if (!c.alive) continue;
    for (int32_t j = c.first; j < c.end; ++j) supernodeOf[size_t(j)] = static_cast<int32_t>(supernodes_.size());
    supernodes_.push_back({c.first, c.end});
  }
  for (Supernode& s : supernodes_)
    s.parent = parent[size_t(s.end) - 1] == -1 ? -1 : supernodeOf[size_t(parent[size_t(s.end) - 1])];
  const auto count = static_cast<int32_t>(supernodes_.size());
  const Lists children = listsOf(count, [&](const auto& pair) {
    for (int32_t s = 0; s < count; ++s)
      if (supernodes_[size_t(s)].parent != -1) pair(supernodes_[size_t(s)].parent, s);
  });
  childStart_.assign(children.start.begin(), children.start.end());
  children_ = children.items;
}

void SupernodalCholesky::gatherRows() {
  rows_.clear();
  std::vector<int32_t> mark(size_t(size_), -1);
  int64_t values = 0;
  for (int32_t s = 0; s < static_cast<int32_t>(supernodes_.size()); ++s) {
    Supernode& node = supernodes_[size_t(s)];
    node.rowsBegin = static_cast<int64_t>(rows_.size());
    const auto take = [&](int32_t row) {
      if (row < node.end || mark[size_t(row)] == s) return;
      mark[size_t(row)] = s;
      rows_.push_back(row);
    };
    for (int32_t j = node.first; j < node.end; ++j)
      for (int64_t e = columnStart_[size_t(j)]; e < columnStart_[size_t(j) + 1]; ++e) take(entries_[size_t(e)].row);
    for (int32_t c = childStart_[size_t(s)]; c < childStart_[size_t(s) + 1]; ++c) {
      const Supernode& child = supernodes_[size_t(children_[size_t(c)])];
      for (int64_t r = child.rowsBegin; r < child.rowsEnd; ++r) take(rows_[size_t(r)]);
    }
    std::sort(rows_.begin() + node.rowsBegin, rows_.end());
    node.rowsEnd = static_cast<int64_t>(rows_.size());
    node.values = values;
    values += int64_t{node.columns() + node.rowsBelow()} * node.columns();
  }
  valueCount_ = values;
}

bool SupernodalCholesky::factorSupernode(int32_t s, const Matrix& A, Front& front,
                                         std::vector<Eigen::MatrixXd>& updates) {
  const Supernode& node = supernodes_[size_t(s)];
  const int32_t columns = node.columns(), below = node.rowsBelow(), size = columns + below;
  front.buffer.assign(size_t(size) * size_t(size), 0.0);
  Eigen::Map<Eigen::MatrixXd> F(front.buffer.data(), size, size);
  for (int32_t k = 0; k < columns; ++k) front.place[size_t(node.first + k)] = k;
  for (int32_t t = 0; t < below; ++t) front.place[size_t(rows_[size_t(node.rowsBegin + t)])] = columns + t;
  const double* values = A.valuePtr();
  for (int32_t j = node.first; j < node.end; ++j)
    for (int64_t e = columnStart_[size_t(j)]; e < columnStart_[size_t(j) + 1]; ++e)
      F(front.place[size_t(entries_[size_t(e)].row)], j - node.first) += values[entries_[size_t(e)].source];
  for (int32_t c = childStart_[size_t(s)]; c < childStart_[size_t(s) + 1]; ++c) {
    const Supernode& child = supernodes_[size_t(children_[size_t(c)])];
    Eigen::MatrixXd& update = updates[size_t(children_[size_t(c)])];
    const int32_t* childRows = rows_.data() + child.rowsBegin;
    for (int32_t b = 0; b < child.rowsBelow(); ++b) {
      const int32_t to = front.place[size_t(childRows[b])];
      for (int32_t a = b; a < child.rowsBelow(); ++a) F(front.place[size_t(childRows[a])], to) += update(a, b);
    }
    update = Eigen::MatrixXd();
  }
  Eigen::Ref<Eigen::MatrixXd> diagonal = F.topLeftCorner(columns, columns);
  const Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> llt(diagonal);
  if (llt.info() != Eigen::Success) return false;
  if (below > 0) {
    auto lower = F.bottomLeftCorner(below, columns);
    diagonal.triangularView<Eigen::Lower>().transpose().solveInPlace<Eigen::OnTheRight>(lower);
    F.bottomRightCorner(below, below).selfadjointView<Eigen::Lower>().rankUpdate(lower, -1.0);
    updates[size_t(s)] = F.bottomRightCorner(below, below);
  }
  Eigen::Map<Eigen::MatrixXd>(values_->data() + node.values, size, columns) = F.leftCols(columns);
  return true;
}

// The supernodes in units of work: the independent subtrees of at most a
// share of the work, each a run of supernodes, and every supernode above
// them on its own. A unit becomes ready once the units below it are done;
// the threads take the ready units, the largest subtrees first. Returns
// false as soon as a unit fails (the others left undone); an exception on
// a thread ends the work and is rethrown here.
bool SupernodalCholesky::forEachUnitOfWork(
    const std::function<bool(int32_t first, int32_t last, Front& front)>& factor) const {
  const auto count = static_cast<int32_t>(supernodes_.size());
  std::vector<double> work(static_cast<size_t>(count), 0.0);
  std::vector<int32_t> subtreeSize(static_cast<size_t>(count), 1);
  double total = 0;
  for (int32_t s = 0; s < count; ++s) {
    const Supernode& node = supernodes_[size_t(s)];
    const double size = node.columns() + node.rowsBelow();
    work[size_t(s)] += size * size * node.columns();
    if (node.parent == -1)
      total += work[size_t(s)];
    else {
      work[size_t(node.parent)] += work[size_t(s)];
      subtreeSize[size_t(node.parent)] += subtreeSize[size_t(s)];
    }
  }
  const unsigned threads = parallelThreadCount();
  const double share = total / (4.0 * threads);
  // Units by their last (top) supernode, from the top down: a supernode of
  // at most a share whose parent holds more roots a subtree unit.
  struct Unit {
    int32_t first, last;
    int32_t parent = -1;  // the unit waiting for this one
    int32_t pending = 0;  // units below this one not done yet
  };
  std::vector<Unit> units;
  std::vector<int32_t> unitOf(static_cast<size_t>(count), -1);
  for (int32_t s = count - 1; s >= 0; --s) {
    if (unitOf[size_t(s)] != -1) continue;
    const int32_t p = supernodes_[size_t(s)].parent;
    const bool subtree = work[size_t(s)] <= share && (p == -1 || work[size_t(p)] > share);
    const int32_t first = subtree ? s - subtreeSize[size_t(s)] + 1 : s;
    std::fill(unitOf.begin() + first, unitOf.begin() + s + 1, static_cast<int32_t>(units.size()));
    units.push_back({first, s});
  }
  std::vector<int32_t> ready;
  for (Unit& unit : units) {
    const int32_t p = supernodes_[size_t(unit.last)].parent;
    unit.parent = p == -1 ? -1 : unitOf[size_t(p)];
    if (unit.parent != -1) ++units[size_t(unit.parent)].pending;
  }
  for (int32_t u = 0; u < static_cast<int32_t>(units.size()); ++u)
    if (units[size_t(u)].pending == 0) ready.push_back(u);
  const auto workOf = [&](int32_t u) { return work[size_t(units[size_t(u)].last)]; };
  std::sort(ready.begin(), ready.end(), [&](int32_t a, int32_t b) { return workOf(a) < workOf(b); });

  std::mutex lock;
  std::condition_variable changed;
  size_t done = 0;
  bool failed = false;
  std::exception_ptr thrown;
  parallel_for_loop_no_reminder(
      threads, threads,
      [&](int, int, unsigned) {
        Front front;
        front.place.resize(static_cast<size_t>(size_));
        std::unique_lock hold(lock);
        for (;;) {
          changed.wait(hold, [&] { return failed || done == units.size() || !ready.empty(); });
          if (failed || done == units.size()) return;
          const int32_t u = ready.back();
          ready.pop_back();
          hold.unlock();
          bool ok = false;
          try {
            ok = factor(units[size_t(u)].first, units[size_t(u)].last, front);
          } catch (...) {
            hold.lock();
            if (!thrown) thrown = std::current_exception();
            failed = true;
            changed.notify_all();
            return;
          }
          hold.lock();
          ++done;
          failed = failed || !ok;
          const int32_t parent = units[size_t(u)].parent;
          if (parent != -1 && --units[size_t(parent)].pending == 0) ready.push_back(parent);
          changed.notify_all();
        }
      },
      threads > 1);
  if (thrown) std::rethrow_exception(thrown);
  return !failed;
}

void SupernodalCholesky::factorize(const Matrix& A) {
  if (analysedNonZeros_ != A.nonZeros() || size_ != A.cols() || size_ != A.rows()) {
    info_ = Eigen::InvalidInput;
    return;
  }
  // Every value is written by its supernode's factorisation.
  values_.emplace(static_cast<size_t>(valueCount_));
  std::vector<Eigen::MatrixXd> updates(supernodes_.size());
  const bool factored = forEachUnitOfWork([&](int32_t first, int32_t last, Front& front) {
    for (int32_t s = first; s <= last; ++s)
      if (!factorSupernode(s, A, front, updates)) return false;
    return true;
  });
  info_ = factored ? Eigen::Success : Eigen::NumericalIssue;
}

Eigen::MatrixXd SupernodalCholesky::solve(const Eigen::MatrixXd& B) const {
  Eigen::MatrixXd X(B.rows(), B.cols());
  for (Eigen::Index i = 0; i < B.rows(); ++i) X.row(newOf_[size_t(i)]) = B.row(i);
  Eigen::MatrixXd gathered;
  // L Y = P B, then L^T Z = Y.
  for (const Supernode& node : supernodes_) {
    const int32_t columns = node.columns(), below = node.rowsBelow();
    const Eigen::Map<const Eigen::MatrixXd> L(values_->data() + node.values, columns + below, columns);
    auto x = X.middleRows(node.first, columns);
    L.topRows(columns).triangularView<Eigen::Lower>().solveInPlace(x);
    if (below == 0) continue;
    gathered.noalias() = L.bottomRows(below) * x;
    for (int32_t t = 0; t < below; ++t) X.row(rows_[size_t(node.rowsBegin + t)]) -= gathered.row(t);
  }
  for (auto node = supernodes_.rbegin(); node != supernodes_.rend(); ++node) {
    const int32_t columns = node->columns(), below = node->rowsBelow();
    const Eigen::Map<const Eigen::MatrixXd> L(values_->data() + node->values, columns + below, columns);
    auto x = X.middleRows(node->first, columns);
    if (below > 0) {
      gathered.resize(below, X.cols());
      for (int32_t t = 0; t < below; ++t) gathered.row(t) = X.row(rows_[size_t(node->rowsBegin + t)]);
      x.noalias() -= L.bottomRows(below).transpose() * gathered;
    }
    L.topRows(columns).triangularView<Eigen::Lower>().transpose().solveInPlace(x);
  }
  Eigen::MatrixXd result(B.rows(), B.cols());
  for (Eigen::Index i = 0; i < B.rows(); ++i) result.row(i) = X.row(newOf_[size_t(i)]);
  return result;
}

}  // namespace volcore::kernels
