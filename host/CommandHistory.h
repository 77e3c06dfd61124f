#pragma once

#include <string>
#include <vector>

namespace velmo {

// Reads the number of objects of the last selection from a CAD's command history, captured
// line by line (a carriage return may end a line). The last line that begins with "コマンド: "
// and names SELECT opens the selection; the next "コマンド: COPYHIST" closes it. Between them,
// from the end backwards, the first line with "合計" gives the number behind that word, and
// otherwise the first line with "個見つかりました" gives the number in front of it.
// Gives 0 whenever the history does not have that shape.
int CountSelectionInHistory(const std::vector<std::string>& lines);

}  // namespace velmo
