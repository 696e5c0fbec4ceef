// The one way a file the nodes may read at any moment is replaced: the new
// content is written whole to X.NEW, flushed to the disk, and only then put
// in the place of the file in one step (the platform's replaceFile: the new
// file takes the old one's mode and spelling, and the folder is flushed).
// At every moment the file is whole, old or new; a stop on the way leaves
// X.NEW behind for the next run to write again.
//
//   Replacement r = beginReplacement(context, "X.NEW", "X.DAT", sites);
//   writeReplacement(context, r, bytes);   // as often as needed
//   commitReplacement(context, r);
//
// A caller that replaces many files at once makes them durable together
// instead, not waiting for the disk once per file and once per folder:
//
//   closeUnflushed(context, r);              // each X.NEW written whole
//   flushTogether(context, newNames, site);  // all X.NEW durable at once
//   putInPlace(context, r);                  // each renamed, in turn
//   flushTogether(context, targets, site);   // the renames durable at once
//
// At every moment each file is whole, old or new, as before: no X.NEW takes
// a file's place before it is durable. A stop on the way leaves the X.NEW
// files not yet renamed behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure/failure_sites.h"
#include "fileio/stage_context.h"
#include "platform/platform.h"

namespace dtw {

// Where each step of one caller's replacement stops the run when it fails.
struct ReplacementSites {
  FailureSite create;
  FailureSite write;
  FailureSite flush;
  FailureSite close;
  FailureSite replace;
  // A failed rename says "cannot replace <file> by <X.NEW>" instead of
  // "cannot replace <file>".
  bool replaceNamesNewFile = false;
};

struct Replacement {
  std::string newName;      // X.NEW
  std::string targetName;   // the file it takes the place of
  std::string shownTarget;  // how a failure names the target, when not by targetName
  FileHandle handle = kNoHandle;
  const ReplacementSites* sites = nullptr;
};

// Creates a file the run makes new and owns, only where nothing stands at
// its name: a leftover of an earlier stop there, a file or a symbolic
// link, is removed first (a link itself, never what it leads to), so that
// nothing the run writes goes through a link planted at the name. A
// failure stops the run at `create`, the removal's too.
FileHandle createOwnFile(StageContext& context, const std::string& dosName,
                         const FailureSite& create);

// Creates X.NEW (createOwnFile: a stale one, or a link there, removed).
Replacement beginReplacement(StageContext& context, std::string_view newName,
                             std::string_view targetName, const ReplacementSites& sites);

void writeReplacement(StageContext& context, Replacement& replacement,
                      std::span<const std::uint8_t> bytes);

// Flushes X.NEW, closes it and puts it in the target's place.
void commitReplacement(StageContext& context, Replacement& replacement);

// Closes X.NEW without flushing it: flushTogether does, with others.
void closeUnflushed(StageContext& context, Replacement& replacement);

// Makes the named files, and what happened to their folders' entries,
// durable all at once; a failure stops the run at `site` naming the file.
void flushTogether(StageContext& context, std::span<const std::string> dosNames,
                   const FailureSite& site);

// Puts the closed, durable X.NEW in the target's place; its folder is the
// caller's to flush (flushTogether).
void putInPlace(StageContext& context, Replacement& replacement);

// putInPlace, but a target another program holds open (still so once the
// host has waited for it) is not replaced: false, and X.NEW is the
// caller's to remove.
bool putInPlaceUnlessHeld(StageContext& context, Replacement& replacement);

}  // namespace dtw
