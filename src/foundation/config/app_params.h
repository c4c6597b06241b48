// Application and user settings: typed reads and writes by key, each with a default, over two
// name=value files. Access is serialised by one re-entrant lock; a batch (APBegin/APEnd, UPBegin/UPEnd)
// loads the file once and saves it once at its end; the application settings stay cached for 30 s
// after each use.
#pragma once

#include <vector>

#include "foundation/config/name_value_list.h"

namespace zp {

class TAppParams : public TNameValuePairList {
  ZP_CLASS(TAppParams, TNameValuePairList)
};

void APBegin();
void APEnd();
void UPBegin();
void UPEnd();
TAppParams* NeedAppParams();
void NoNeedAppParams(TAppParams* params);
TAppParams* NeedUserParams();
void NoNeedUserParams(TAppParams* params);

UnicodeString APGet(UnicodeStringView key, const UnicodeString& def, bool bMore = false);
UnicodeString APGet(UnicodeStringView key, const char16_t* def, bool bMore = false);
double APGet(UnicodeStringView key, double def, bool bMore = false);
Int64 APGet(UnicodeStringView key, Int64 def, bool bMore = false);
bool APGet(UnicodeStringView key, bool def, bool bMore = false);
std::vector<Int64> APGetIntegerArray(UnicodeStringView key, bool bMore = false);
void APPut(UnicodeStringView key, const UnicodeString& value, bool bMore = false);
void APPutIntegerArray(UnicodeStringView key, const std::vector<Int64>& values, bool bMore = false);

UnicodeString UPGet(UnicodeStringView key, const UnicodeString& def, bool bMore = false);
UnicodeString UPGet(UnicodeStringView key, const char16_t* def, bool bMore = false);
Int64 UPGet(UnicodeStringView key, Int64 def, bool bMore = false);
bool UPGet(UnicodeStringView key, bool def, bool bMore = false);
double UPGet(UnicodeStringView key, double def, bool bMore = false);
void UPPut(UnicodeStringView key, const UnicodeString& value, bool bMore = false);
void UPPut(UnicodeStringView key, const char16_t* value, bool bMore = false);
void UPPut(UnicodeStringView key, Int64 value, bool bMore = false);
void UPPut(UnicodeStringView key, bool value, bool bMore = false);
void UPPut(UnicodeStringView key, double value, bool bMore = false);

// Any other settings file by name (no lock): reads return the default for a missing file, writes
// create it.
UnicodeString CPGet(const UnicodeString& fileName, UnicodeStringView key, const UnicodeString& def,
                    bool bMore = false);
Int64 CPGet(const UnicodeString& fileName, UnicodeStringView key, Int64 def, bool bMore = false);
bool CPGet(const UnicodeString& fileName, UnicodeStringView key, bool def, bool bMore = false);
double CPGet(const UnicodeString& fileName, UnicodeStringView key, double def, bool bMore = false);
void CPPut(const UnicodeString& fileName, UnicodeStringView key, const UnicodeString& value,
           bool bMore = false);
void CPPut(const UnicodeString& fileName, UnicodeStringView key, Int64 value, bool bMore = false);
void CPPut(const UnicodeString& fileName, UnicodeStringView key, bool value, bool bMore = false);
void CPPut(const UnicodeString& fileName, UnicodeStringView key, double value, bool bMore = false);

UnicodeString GetApplicationParamsFileName();
UnicodeString GetUserParamsFileName();
// Saves (when modified) and frees the cached application settings once they are 30 s old, or at once
// with force.
void ExpireCachedGap(bool force);
// Set by the per-machine configuration at start-up; empty = AppDataPath + "app.params".
void SetAlternateParamsFileName(const UnicodeString& fileName);

// The platform's text-to-Boolean rule of the application settings: a number is true when not 0;
// "TRUE"/"FALSE" in any case; anything else raises EConvertError "\"<text>\" is not a valid boolean.".
bool StrToBoolPlatform(UnicodeStringView s);

// Units "APDefaults" and "ApplicationParams" (the latter hands the log its retention in days).
void RegisterUnit_APDefaults();
void RegisterUnit_ApplicationParams();

}  // namespace zp
