#include "check/edit_distance.h"

#include <algorithm>
#include <vector>

namespace tavro {

size_t EditDistance(std::u16string_view a, std::u16string_view b) {
  // One row of the table at a time: a recording's name against a thousand wanted ones needs no
  // more.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace tavro
