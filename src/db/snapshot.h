// Consistent copies of a live database and restores into it, for backups.
// Both work on connections of their own and never use or close the data
// store's connection, so the store may stay open (WAL mode) meanwhile; the
// store sees a restore at its next statement.
//
// Thread-safe: no shared state; temporary files carry the thread and a tick
// count in their names.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// Copies the database with SQLite's online backup (a read transaction on a
// read-only connection that waits up to 4000 ms for locks) through a file
// "snap_<thread>_<tick>.sqlite3" in `temp_folder`, which is removed again.
// When the online backup cannot run, the bytes of the database file itself.
// False when the database file does not exist or cannot be read. Never throws.
bool SnapshotDatabase(const std::string& database_path, const std::string& temp_folder,
                      std::string& bytes);

// Puts the database image back into the database file. The image comes from
// outside, so it is checked first: at least 100 bytes ("Backup copy appears
// incomplete."), a SQLite header, an intact database whose tables all exist in
// the live database with the same columns in the same order ("Backup copy
// could not be opened." otherwise); its schema is never trusted to run code.
// Then a snapshot of the live database is kept as `database_path` +
// ".pre_restore.bak", and the rows of every table of the image (and its
// AUTOINCREMENT counters) replace those of the live database in one
// transaction on a second connection, which waits up to 5000 ms for the write
// lock. Tables only the live database has are left as they are.
//
// A live database file is never written over, since the data store may hold
// it open: when the copy fails it is rolled back and the failure reported with
// SQLite's message. Only when there is no live database (the file is missing
// or holds no SQLite database) is the image written as the file itself.
// Nothing is changed on any refusal. Never throws.
bool RestoreDatabaseImage(const std::string& database_path, const std::string& temp_folder,
                          std::string_view image, std::string& error);

}  // namespace zanovi
