#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Component.h"
#include "engine/EngineCalls.h"
#include "engine/Field.h"

// The table component: one dBASE table, opened by folder and file name, walked in stored order
// and updated record by record. Deleted records are visited like any other and keep their flag.
class TTable : public TComponent {
 public:
  explicit TTable(TComponent* owner);
  ~TTable() override;

  // Settings; they can be changed only while the table is closed (else EDatabaseError).
  const std::string& DatabaseName() const { return databaseName_; }  // a folder path
  void SetDatabaseName(std::string folder);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);

  bool Active() const;
  // Operations that need an open table raise EDatabaseError on a closed one; engine failures
  // are EDBEngineError.

  // Opens the table; with Exclusive set no other program can open it until CloseTable. A file
  // that cannot be written is opened read-only, and every change to it is refused.
  void OpenTable();
  // Closes the table, dropping an edit not yet posted. Does nothing on a closed table.
  void CloseTable();

  // The field of that name, matched without regard to letter case; EDatabaseError
  // "Field '<name>' not found" when there is none.
  TField* FieldNamed(std::string_view name) const;
  int CountFields() const;
  TField* Fields(int position) const;  // in the table's field order

  void MoveFirst();
  void MoveNext();
  bool AtEnd() const;  // past the last record; at once on an empty table
  // Whether the current record carries the deletion mark (as GetRecordDeleted tells it), read from
  // the record at hand without an engine call when it is at hand: a walk asks it per record.
  bool RecordDeleted() const;

  // Starts changing the current record; PostRecord writes it to the file at once and the cursor
  // stays on it. Moving the cursor with an edit pending posts it first.
  void BeginEdit();
  void PostRecord();

  EngineCursor CursorHandle() const;

 private:
  class State;

  void RefuseWhileOpen() const;
  State& OpenState() const;

  std::string databaseName_;
  std::string tableName_;
  bool exclusive_ = false;
  std::unique_ptr<State> state_;  // present while open
};
