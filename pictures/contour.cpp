#include "pictures/contour.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace {

/// A side of a square, named by its first node and its direction, so that
/// the two squares sharing it name it alike and their pieces join.
using SideKey = int64_t;

struct Piece {
  SideKey from, to;
  ContourPoint a, b;
};

class Marcher {
 public:
  Marcher(const std::vector<double>& xs, const std::vector<double>& ys,
          const std::vector<double>& values, double level)
      : xs_(xs), ys_(ys), values_(values), level_(level) {}

  std::vector<Piece> Pieces() const {
    std::vector<Piece> pieces;
    for (size_t j = 0; j + 1 < ys_.size(); ++j) {
      for (size_t i = 0; i + 1 < xs_.size(); ++i) AddSquare(i, j, pieces);
    }
    return pieces;
  }

 private:
  double At(size_t i, size_t j) const { return values_[j * xs_.size() + i]; }
  bool Above(double value) const { return value >= level_; }

  /// The side from node (i, j) across (along x) or up (along y).
  SideKey Key(size_t i, size_t j, bool up) const {
    return static_cast<SideKey>((j * xs_.size() + i) * 2 + (up ? 1 : 0));
  }

  ContourPoint Crossing(size_t i, size_t j, bool up) const {
    const double a = At(i, j);
    const double b = up ? At(i, j + 1) : At(i + 1, j);
    const double f = (level_ - a) / (b - a);
    if (up) return {xs_[i], ys_[j] + f * (ys_[j + 1] - ys_[j])};
    return {xs_[i] + f * (xs_[i + 1] - xs_[i]), ys_[j]};
  }

  void AddSquare(size_t i, size_t j, std::vector<Piece>& pieces) const {
    const double v00 = At(i, j), v10 = At(i + 1, j), v11 = At(i + 1, j + 1), v01 = At(i, j + 1);
    if (std::isnan(v00) || std::isnan(v10) || std::isnan(v11) || std::isnan(v01)) return;
    // The four sides: bottom, right, top, left, each from its first node.
    struct Side {
      size_t i, j;
      bool up;
      bool crossed;
    };
    const Side sides[4] = {{i, j, false, Above(v00) != Above(v10)},
                           {i + 1, j, true, Above(v10) != Above(v11)},
                           {i, j + 1, false, Above(v01) != Above(v11)},
                           {i, j, true, Above(v00) != Above(v01)}};
    auto piece = [&](int s, int t) {
      pieces.push_back({Key(sides[s].i, sides[s].j, sides[s].up),
                        Key(sides[t].i, sides[t].j, sides[t].up),
                        Crossing(sides[s].i, sides[s].j, sides[s].up),
                        Crossing(sides[t].i, sides[t].j, sides[t].up)});
    };
    int crossed[4];
    int count = 0;
    for (int s = 0; s < 4; ++s) {
      if (sides[s].crossed) crossed[count++] = s;
    }
    if (count == 2) {
      piece(crossed[0], crossed[1]);
    } else if (count == 4) {
      // A saddle: where the centre lies on the side of (i, j), that corner
      // and its diagonal are joined and the other two corners are cut off.
      if (Above((v00 + v10 + v11 + v01) / 4) == Above(v00)) {
        piece(0, 1);
        piece(2, 3);
      } else {
        piece(0, 3);
        piece(1, 2);
      }
    }
  }

  const std::vector<double>& xs_;
  const std::vector<double>& ys_;
  const std::vector<double>& values_;
  double level_;
};

/// Joins the pieces into polylines through the sides they share.
std::vector<ContourLine> Join(const std::vector<Piece>& pieces) {
  std::multimap<SideKey, size_t> bySide;
  for (size_t p = 0; p < pieces.size(); ++p) {
    bySide.emplace(pieces[p].from, p);
    bySide.emplace(pieces[p].to, p);
  }
  std::vector<bool> used(pieces.size(), false);
  // The unused piece at a side other than through `came`, or none.
  auto next = [&](SideKey side, size_t came) -> std::optional<size_t> {
    const auto [first, last] = bySide.equal_range(side);
    for (auto it = first; it != last; ++it) {
      if (it->second != came && !used[it->second]) return it->second;
    }
    return std::nullopt;
  };
  std::vector<ContourLine> lines;
  for (size_t start = 0; start < pieces.size(); ++start) {
    if (used[start]) continue;
    used[start] = true;
    std::vector<ContourPoint> forward = {pieces[start].a, pieces[start].b};
    std::vector<ContourPoint> backward;
    // Onward from the piece's end, then back from its beginning.
    for (int way = 0; way < 2; ++way) {
      SideKey side = way == 0 ? pieces[start].to : pieces[start].from;
      size_t came = start;
      while (const std::optional<size_t> p = next(side, came)) {
        used[*p] = true;
        const bool along = pieces[*p].from == side;
        (way == 0 ? forward : backward).push_back(along ? pieces[*p].b : pieces[*p].a);
        side = along ? pieces[*p].to : pieces[*p].from;
        came = *p;
      }
    }
    ContourLine line(backward.rbegin(), backward.rend());
    line.insert(line.end(), forward.begin(), forward.end());
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::vector<ContourLine> ContourLines(const std::vector<double>& xs, const std::vector<double>& ys,
                                      const std::vector<double>& values, double level) {
  if (xs.size() < 2 || ys.size() < 2 || values.size() != xs.size() * ys.size()) return {};
  return Join(Marcher(xs, ys, values, level).Pieces());
}
