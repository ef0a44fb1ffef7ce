// zipfix-street-data: lays out a sample street data folder for trying the program, a numeric
// zip.dbf of made-up but repeatable streets, many of whose codes need padding with zeros.
// The table and the index a previous repair left there are replaced; nothing else is touched.
//
// Usage: zipfix-street-data FOLDER [RECORDS]     (300 records unless told)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "StreetTable.h"
#include "common/AsciiText.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zipfix-street-data FOLDER [RECORDS]\n");
    return 2;
  }
  unsigned long records = 300;
  if (argc == 3) {
    char* end = nullptr;
    records = std::strtoul(argv[2], &end, 10);
    if (*end != '\0' || records > 10000000) {
      std::fprintf(stderr, "zipfix-street-data: RECORDS must be a number up to 10000000\n");
      return 2;
    }
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (engine::EqualIgnoringCase(name, "zip.dbf") || engine::EqualIgnoringCase(name, "zip.mdx"))
        std::filesystem::remove(entry.path());
    }
    WriteStreetTable(folder / "zip.dbf", static_cast<std::uint32_t>(records));
    std::printf("%s: %lu street records with numeric Zip codes\n", (folder / "zip.dbf").c_str(),
                records);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zipfix-street-data: %s\n", error.what());
    return 1;
  }
  return 0;
}
