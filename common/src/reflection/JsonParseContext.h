// Parse contexts: where reading JSON into reflected values stores its
// problems, each as a pair (location, message).
//
// Contexts form a chain from a root, named by the caller after the
// document, down to the value being read; each child adds one segment of
// text to the location. A location is built only when an error is stored in
// the context or below it, and at most once. Contexts are used in place,
// never copied or moved, and a parent must outlive its children. A chain
// belongs to one thread.

#ifndef BRENIK_REFLECTION_JSONPARSECONTEXT_H_
#define BRENIK_REFLECTION_JSONPARSECONTEXT_H_

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace reflection::json {

// (location, message) pairs in ascending byte order of location, then
// message. The same pair is held once.
using ParseErrors = std::set<std::pair<std::string, std::string>>;

class ParseContext {
 public:
  // A context without parent whose location is `location()`, called at
  // once; it stores into `errors`.
  ParseContext(const std::function<std::string()>& location, ParseErrors& errors);
  // A child whose location is the parent's followed by `segment()`; it
  // stores into the parent's collection.
  ParseContext(std::function<std::string()> segment, ParseContext& parent);
  // A child that stores into `errors` instead of the parent's collection.
  ParseContext(std::function<std::string()> segment, ParseContext& parent, ParseErrors& errors);

  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  // Stores (full location, message).
  void storeError(const std::string& message);
  // The root's text followed by every segment down to this context.
  const std::string& getFullLocation();
  // Whether the collection this context stores into holds any pair,
  // whichever context stored it.
  bool hasErrors() const { return !errors->empty(); }
  const ParseErrors& getErrors() const { return *errors; }
  // Inserts every pair of `source` into the parent's collection; nothing
  // for a context without parent.
  void insertAllToParent(const ParseErrors& source);

  static const std::string UNKNOWN_KEY;
  static const std::string MULTIPLE_VALUES;
  static const std::string EXPECTED_STRING_KEY;
  static const std::string EXPECTED_UINT_VALUE;
  static const std::string EXPECTED_INT_VALUE;
  static const std::string EXPECTED_FLOAT_VALUE;
  static const std::string EXPECTED_DOUBLE_VALUE;
  static const std::string EXPECTED_STRING_VALUE;
  static const std::string EXPECTED_BOOL_VALUE;
  static const std::string EXPECTED_ENUM_VALUE;
  static const std::string VALUE_OUT_OF_RANGE;
  static const std::string EXPECTED_OBJECT;
  static const std::string EXPECTED_ARRAY;
  static const std::string CANT_CREATE_COMPONENT;
  static const std::string CANT_UPDATE_COMPONENT;
  static const std::string INVALID_ENUM_VALUE;

 protected:
  bool resolved;
  std::string location;
  std::function<std::string()> segment;
  ParseContext* parent = nullptr;
  ParseErrors* errors;
};

// The outermost context of one document, holding its own collection.
class ParseRootContext : public ParseContext {
 public:
  explicit ParseRootContext(const std::function<std::string()>& name);

 private:
  ParseErrors ownErrors;
};

// A child with its own collection, for the elements of one container: what
// its children store reaches the parent only through pushToParent().
class ParseStagingContext : public ParseContext {
 public:
  ParseStagingContext(std::function<std::string()> segment, ParseContext& parent);

  // Inserts every pair of the own collection into the parent's; the own
  // collection keeps them.
  void pushToParent();

 private:
  ParseErrors ownErrors;
};

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_JSONPARSECONTEXT_H_
