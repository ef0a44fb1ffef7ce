#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The engine records have 32-bit address members, and this build is 64-bit. A caller lends a
// block to the engine for the duration of a call: the loan's Reference() goes into the record's
// address member, and the engine resolves it back to the block while the loan lives. A
// reference of 0 is no address. Loans are not shared between threads.
class AddressLoan {
 public:
  AddressLoan(void* block, std::size_t bytes);
  ~AddressLoan();

  AddressLoan(const AddressLoan&) = delete;
  AddressLoan& operator=(const AddressLoan&) = delete;

  std::uint32_t Reference() const { return reference_; }

 private:
  std::uint32_t reference_;
};

// Engine side: the block lent under reference, which must be at least bytes long. Returns an
// empty span for a reference that names no live loan, or a loan that is too short.
std::span<std::byte> ResolveAddress(std::uint32_t reference, std::size_t bytes);
