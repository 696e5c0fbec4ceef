// The unified diff a dry run shows of a listing it would change: read line
// by line from the two files, in memory a few lines and the shape of one
// hunk, never the files themselves, so that a listing of tens of megabytes
// is diffed in about the time it takes to read it twice.
#pragma once

#include <string>
#include <string_view>

#include "run/diff_hunks.h"
#include "run/visible_lines.h"

namespace dtw {

// A unified diff of two texts' visible lines, under "--- " and "+++ " lines
// naming them, with three lines of context; nothing when they are the same.
// Lines are matched as they come: equal lines pass; at a line that
// differs, the shortest edit of the few lines ahead, up to where three
// equal lines in a row show the texts meet again (or, where they do not
// within the window, the edits of its first part), taken the way a diff of
// the whole texts takes it. Each text is opened three times: its lines
// counted, matched, and read again for the hunks.
void writeUnifiedDiff(const OpenText& before, const OpenText& after, std::string_view beforeName,
                      std::string_view afterName, const WriteText& write);

// The same of two texts in memory, whole.
std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName);

}  // namespace dtw
