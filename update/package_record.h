// The record that tells the update's own package file from a player's file of
// the same name. The download writes it, naming the package, before the
// package takes its name in the installation folder; whatever removes the
// package removes the record after it. So a package file is deleted only when
// the record names it: one that a crash left behind goes at the next task's
// start, and a file that the update never stored is never touched.
//
// Called by the update cycle's thread, and by the recovery at a task's start
// (which holds the installation's lock, so no cycle runs meanwhile).
#pragma once

#include <string>

namespace Update {

// The record's file in the installation folder.
extern const char* const kPackageRecord;

// Whether `name` (a plain file name) is the record's file or its temporary
// file, compared ignoring ASCII case: a package must not take either name.
bool isPackageRecordName(const std::string& name);

// Records, crash-safe, that the package `packageName` (a plain file name) is
// about to be stored. False when the record cannot be written.
bool recordStoredPackage(const std::string& packageName);

// When the record names `packageName`: deletes that file unless something
// other than a regular file stands there (a link is never followed, nor
// removed), then the record. Otherwise touches nothing.
void removeStoredPackage(const std::string& packageName);

// Deletes the package that the record names, and the record: what an update
// cut off by a crash left behind.
void removeLeftoverPackage();

}  // namespace Update
