// DW-LAST.DAT on disk (its layout is formats/marker_file.h's): the one
// place that opens, reads or writes it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/marker_file.h"

namespace dtw {

// Every failure stops the run on the spot at the site of the operation
// that failed.

// Node's record; nothing when there is no marker file. Only "file not
// found" is nothing: after any other failure the file may well be there,
// and making it anew would wipe every node's marker and count whole logs
// again. A file too short to hold the record, or a record whose point is
// damaged, is a damaged file (code 100).
std::optional<MarkerRecord> readMarkerRecord(StageContext& context, int node);

// Makes DW-LAST.DAT with every marker empty but node's, which is `record`,
// whole or not at all: it is written under DW-LAST.NEW, flushed, and only
// then renamed, since a stop between the create and the write would
// otherwise leave an empty DW-LAST.DAT that every later run stops at as
// damaged. `created` runs once DW-LAST.NEW has been created.
void createMarkerFile(StageContext& context, int node, const MarkerRecord& record,
                      const std::function<void()>& created = {});

// A look before the run locks anything: whether DW-LAST.DAT is there and
// says some node's log was counted (recordsACountedLog). It stops nothing:
// a file that is not there, or cannot be read now, says no (the run's own
// read of it then stops where it fails).
bool markerFileRecordsACount(HostFiles& files);

// Every node's record as the file holds it now, looked at without a word,
// for what reads ahead of the nodes' turns (the log workers): a file not
// there holds empty markers (as the first node's scan makes it), and a
// record that cannot be read, or whose resume point is damaged, is none.
// It stops nothing; each node's scan reads its record again.
std::array<std::optional<MarkerRecord>, kNodeCount> peekMarkerRecords(HostFiles& files);

// The store tools' reset of nodes: the whole file's bytes, nothing when
// there is none (only "file not found" is nothing); and the file made anew
// from `bytes`, whole or not at all, as createMarkerFile makes it. A file
// too short to hold node `lastNode`'s record is damaged (code 100): it is
// never filled out with empty markers that would count other nodes' whole
// logs again.
std::optional<std::vector<std::uint8_t>> readMarkerFile(StageContext& context, int lastNode);
void replaceMarkerFile(StageContext& context, std::span<const std::uint8_t> bytes);

// A node's commit. The marker file is opened before anything of the commit
// is written, so that one that cannot be opened now stops the run before
// the counts it would stand for are journalled; the record is written
// once they are, and the file flushed and closed.
FileHandle openMarkerFileForCommit(StageContext& context);
void commitMarkerRecord(StageContext& context, FileHandle file, int node,
                        const MarkerRecord& record);

// A journal's recovery: puts node's record in place. The node's record was
// there when its commit was journalled, so a marker file cut short since
// then is damaged (code 100), and is not filled out with empty markers
// that would count the missing nodes' whole logs again. A missing one is
// made anew (createMarkerFile).
void restoreMarkerRecord(StageContext& context, int node, const MarkerRecord& record);

}  // namespace dtw
