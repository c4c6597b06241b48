// Schema dictionaries kept per context: the manager creates a context's dictionary on first use from the
// configuration file context + ".ini" beside the executable, installs replacements and invalidates them.
// Also the names of the field-type codes in generated data-model text.
#pragma once

#include <vector>

#include "data/db/database_dictionary.h"

namespace zp {

class TDatabaseDictionaryManager : public TInterfacedLockQueuedObject {
  ZP_CLASS(TDatabaseDictionaryManager, TInterfacedLockQueuedObject)
 public:
  ~TDatabaseDictionaryManager() override;

  // The context's dictionary, created on first use.
  TDatabaseDictionary* GetDict(UnicodeStringView context);
  // Installs a new dictionary for a context; the one it replaces becomes its Old.
  void SetDict(UnicodeStringView context, TDatabaseDictionary* dictionary);
  // Marks the context's dictionary as not fetched.
  void Invalidate(UnicodeStringView context);
  // Index of the context or -1 (takes no lock).
  NativeInt IndexOfContext(UnicodeStringView context) const;

  // The folder of the configuration files, with a trailing separator; the executable's folder unless
  // set (tests point it at a folder of their own).
  UnicodeString ConfigFolder;

 private:
  std::vector<std::pair<UnicodeString, TDatabaseDictionary*>> FDicts;
};

extern TDatabaseDictionaryManager* DMan_Client;
extern TDatabaseDictionaryManager* DMan_Coord;
extern TDatabaseDictionaryManager* DMan_SE;

// Creates the three managers at start-up and frees them at shut-down.
void RegisterUnit_DatabaseDictionary();

// The data-model type name of a field-type code (0 to 39; empty text above).
UnicodeString FieldTypeToString(Integer fieldType);

}  // namespace zp
