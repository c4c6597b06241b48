// Field-type codes of the row set (stored and sent as their ordinals) and the mappings between variant
// kinds, MySQL column types, database field classes and the value text of row-set files.
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

enum TFieldType : Byte {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
  ftSingle
};

// The database field classes a schema can name; FieldClassToRSFieldType maps them by identity.
enum TFieldClass : Byte {
  TIntegerField,
  TLargeintField,
  TSmallintField,
  TStringField,
  TFloatField,
  TBooleanField,
  TDateTimeField,
  TOtherField
};

TFieldType VariantToFieldType(const Variant& v);
TFieldType StringToFieldType(UnicodeStringView s);
TFieldType MySQLTypeToFieldType(UnicodeStringView s);
UnicodeString FieldTypeToMYSQLType(TFieldType ft, Integer size = 0);
TFieldType FieldClassToRSFieldType(TFieldClass fc, UnicodeStringView className = u"");

// Value text of row-set files. Dates are written day-month-year with four-digit years, so that the zero
// date and dates outside a two-digit window come back unchanged; the reader takes two- and four-digit
// years. Empty text for a number or date field reads as NULL, which is how NULL cells are written.
UnicodeString FieldValuetoString(const Variant& v, TFieldType ft);
Variant StringToFieldValue(UnicodeStringView s, TFieldType ft);
// Whether values of the type are text: StringToFieldValue returns such a value's text unchanged.
bool IsTextFieldType(TFieldType ft);

}  // namespace zp
