/*
 * Carries a post's key change into one index tag in two steps: CheckPost can refuse the post and
 * leaves the index alone, then ApplyPost changes it. Each makes both keys afresh through MakeKeys,
 * so neither relies on what the other left in the buffers. The mark is shared by the tags of one
 * index, so a failure in one tag makes CheckPost refuse in the others too.
 */
#include "core/indexes/MdxTagUpkeep.h"

#include "core/indexes/TableTags.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/IndexFailures.h"
#include "mdx/MdxErrors.h"

namespace engine {

// The buffers are sized from key_, not from the parameter, which has been moved from by then; key_
// must therefore stay declared before them.
MdxTagUpkeep::MdxTagUpkeep(IndexBehindMark& mark, std::size_t tag, std::string tagName,
                           IndexKeyDefinition key, TagPostRule rule)
    : mark_(mark),
      tag_(tag),
      tagName_(std::move(tagName)),
      key_(std::move(key)),
      rule_(rule),
      oldKey_(key_.KeyLength()),
      newKey_(key_.KeyLength()) {}

// Encodes both records in full and compares the results by key type, so a post that changes only
// fields outside the key returns false. Either value can throw, the stored one included.
bool MdxTagUpkeep::MakeKeys(std::span<const std::byte> stored,
                            std::span<const std::byte> replacement) {
  const auto encode = [&](std::span<const std::byte> record, std::span<std::byte> key,
                          const char* which) {
    try {
      key_.Encode(record, key);
    } catch (const IndexKeyError& error) {
      std::vector<std::string> context{TableContext(mark_.Table())};
      // A key made from several fields cannot blame one of them, so the field is named only for a
      // single-field key.
      if (key_.IsSingleField())
        context.push_back(FieldContext(key_.Fields().front().name));
      throw EngineFailure(kInvalidFieldValue,
                          std::string("The ") + which + " value cannot be a key of the index tag " +
                              tagName_ + ": " + error.what() + ".",
                          std::move(context));
    }
  };
  encode(stored, oldKey_, "stored");
  encode(replacement, newKey_, "new");
  return CompareIndexKeys(key_.Type(), oldKey_, newKey_) != 0;
}

void MdxTagUpkeep::CheckPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                             std::span<const std::byte> replacement) {
  if (mark_.Broken())
    throw EngineFailure(kIoError,
                        "An earlier change to the production index stopped partway, so changes "
                        "are refused until the table is opened again, which rebuilds the index.",
                        {TableContext(mark_.Table())});
  // MakeKeys stands first so that a value that cannot be a key is refused under every rule, not
  // just in tags that refuse duplicates.
  if (!MakeKeys(stored, replacement) || rule_ != TagPostRule::kRefusesDuplicates)
    return;
  const std::optional<std::uint32_t> holder = TranslatingIndexFailures(
      mark_.Table(), [&] { return mark_.Updater().FindKey(tag_, newKey_); });
  // No holder means the key is free. When record 7 is posted, holder 7 is the record itself and
  // passes, while holder 4 is a violation.
  if (holder && *holder != recordNumber)
    throw EngineFailure(kKeyViolation,
                        "The key '" + IndexKeyText(key_.Type(), newKey_) + "' is held by " +
                            RecordLabel(*holder, mark_.Deletion().IsDeleted(*holder)) +
                            " already, and the index tag " + tagName_ + " allows each key once.",
                        {TableContext(mark_.Table())});
}

void MdxTagUpkeep::ApplyPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                             std::span<const std::byte> replacement) {
  // An unchanged key returns before the mark is touched, so such a post creates no marker file.
  if (!MakeKeys(stored, replacement))
    return;
  // The mark goes first: once it is durable, a crash at any later instant leaves an index that
  // the next open rebuilds.
  mark_.BeforeChange();
  // The tag's entries are left as they are, out of date until the rebuild replaces them.
  if (rule_ == TagPostRule::kRebuiltAtClose) {
    mark_.RebuildAtClose();
    return;
  }
  try {
    TranslatingIndexFailures(mark_.Table(), &mark_.Deletion(), [&] {
      mark_.Updater().Replace(tag_, oldKey_, newKey_, recordNumber);
    });
  } catch (...) {
    // A failed Replace may have written part of its change, so any exception here bars further
    // posts through CheckPost and keeps the mark for the next open.
    mark_.MarkBroken();
    throw;
  }
}

}  // namespace engine
