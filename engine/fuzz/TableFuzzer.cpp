// Opens, walks, reads and edits a table made of arbitrary bytes. Every input must end in a table
// that works or in an engine error: never a crash, a read out of bounds or undefined behaviour.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/EngineCalls.h"
#include "engine/Table.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    // Memory-backed where the machine has it: each post ends in a flush at close.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "zipfix-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void ReadEveryField(TTable& table) {
  for (int i = 0; i < table.CountFields(); ++i) {
    TField* field = table.Fields(i);
    (void)field->Text();
    try {
      (void)field->ReadAsInteger();
    } catch (const EConvertError&) {
    }
  }
}

// Writes each field's own text back, which every writable kind of field accepts.
void RewriteEveryField(TTable& table) {
  try {
    table.BeginEdit();
    for (int i = 0; i < table.CountFields(); ++i) {
      TField* field = table.Fields(i);
      try {
        field->WriteValue(field->Text());
      } catch (const EConvertError&) {
      } catch (const EDatabaseError&) {
      }
    }
    table.PostRecord();
  } catch (const EDatabaseError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(Folder() / "fuzz.dbf", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TTable table(nullptr);
  table.SetDatabaseName(Folder().string());
  table.SetTableName("FUZZ.DBF");
  table.SetExclusive(true);
  try {
    table.OpenTable();
    CursorProperties properties;
    CheckEngineResult(GetCursorProperties(table.CursorHandle(), properties));
    std::vector<FieldDescriptor> descriptors(static_cast<std::size_t>(table.CountFields()));
    CheckEngineResult(GetFieldDescriptors(table.CursorHandle(), descriptors));
    int walked = 0;
    for (table.MoveFirst(); !table.AtEnd() && walked < 4096; table.MoveNext(), ++walked) {
      ReadEveryField(table);
      if (walked < 2)
        RewriteEveryField(table);
    }
    table.CloseTable();
  } catch (const EDatabaseError&) {
  }
  return 0;
}
