// The user-message table of one display locale.
//
// The bootstrap shows a small fixed set of messages. Their English text is
// their id; translations come from catalogues, one JSON file per locale,
// compiled into the executable (catalogue_store.h), so looking a locale up
// never touches the disk.

#ifndef BRENIK_LOCALIZATION_LOCALIZATION_H_
#define BRENIK_LOCALIZATION_LOCALIZATION_H_

#include <map>
#include <string>

#include "localization/catalogue_store.h"

class Localization {
 public:
  // Loads the compiled-in catalogue named `locale` + ".json", exactly as
  // given (no case folding, no fallback to the language alone). Never fails:
  // a missing catalogue logs one Error line and a catalogue with any problem
  // is ignored as a whole, leaving the table empty.
  explicit Localization(const std::string& locale);
  // The same, looking the catalogue up in `store` instead.
  Localization(const std::string& locale, const CatalogueStore& store);

  // The text to show for `message`: its translation, else `message` itself
  // (logging one Error line), with every "<game>" replaced by the product
  // name. Line feeds in `message` are matched as blanks, since catalogue ids
  // are written on one line.
  std::string localize(const std::string& message) const;

 private:
  // Message id -> translated text; only filled translations are held.
  std::map<std::string, std::string> translations;
};

#endif  // BRENIK_LOCALIZATION_LOCALIZATION_H_
