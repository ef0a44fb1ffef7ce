#pragma once

// The recovery record of a file transaction: everything a commit has decided to do, written and
// flushed before any target is touched, so that recovery can finish the change after a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// What one commit does. A path is either a bare file name, meaning a file in the folder of the
// record itself (so that a folder moved after a crash still recovers), or an absolute path, for
// the folder a symbolic link leads to.
struct FileTransactionRecord {
  struct Replacement {
    std::filesystem::path target;
    std::filesystem::path temporary;  // renamed over target
    bool operator==(const Replacement&) const = default;
  };
  struct Patch {
    std::filesystem::path target;
    std::uint64_t offset = 0;
    std::vector<std::byte> oldBytes;  // what the patch overwrites, kept for anyone inspecting it
    std::vector<std::byte> newBytes;
    bool operator==(const Patch&) const = default;
  };
  struct Removal {
    std::filesystem::path target;
    bool operator==(const Removal&) const = default;
  };

  std::vector<Replacement> replacements;
  std::vector<Patch> patches;
  std::vector<Removal> removals;

  bool operator==(const FileTransactionRecord&) const = default;
};

// The largest patch a record holds: patches are for a few header bytes, never for data.
inline constexpr std::size_t kMaxPatchSize = 64 * 1024;

// The record's bytes: a signature, its own length, the steps, and a CRC-32 of all that, so that
// a record torn by a crash or damaged on disk is never mistaken for a whole one.
std::vector<std::byte> EncodeFileTransactionRecord(const FileTransactionRecord& record);

// The record these bytes hold; nothing when they are not exactly one whole, undamaged record.
std::optional<FileTransactionRecord> DecodeFileTransactionRecord(std::span<const std::byte> bytes);

}  // namespace engine
