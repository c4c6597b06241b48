// Pure text routines of the web code: HTTP request and response heads, chunked transfer decoding, URL
// encodings, HTML/XML escaping, link extraction, URL combination and a few small helpers. Positions are
// one-based and lengths count UTF-16 code units. Every failure raises HTTPException.
//
// The routines live in zp::web because several names (AmpEncode, LastPos, ...) exist in the foundation
// with other rules.
#pragma once

#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/holders.h"

namespace zp::web {

ZP_EXCEPTION(HTTPException, Exception);

// ---- request and response heads ----
UnicodeString GetCommand(UnicodeStringView head);
UnicodeString GetDocument(UnicodeStringView head);
UnicodeString ChangeDocument(UnicodeStringView head, UnicodeStringView newDocument);
UnicodeString GetResultCode(UnicodeStringView head);
UnicodeString GetResultMessage(UnicodeStringView head);
UnicodeString ExtractHeader(UnicodeStringView message);
UnicodeString ExtractContent(UnicodeStringView message);
bool IsHeaderComplete(UnicodeStringView text);
bool IsFooterComplete(UnicodeStringView text);
bool IsChunkComplete(UnicodeStringView text);
UnicodeString GetHeaderParam(UnicodeStringView head, UnicodeStringView name, LongInt instance = 1);
UnicodeString GetHeaderParamXX(UnicodeStringView head, UnicodeStringView name, LongInt instance = 1);
UnicodeString ChangeHeaderParam(UnicodeStringView head, UnicodeStringView name, UnicodeStringView newValue);
UnicodeString AddHeaderParam(UnicodeStringView head, UnicodeStringView name, UnicodeStringView value);
LongInt HackContentLength(UnicodeStringView text);
UnicodeString RepairLinuxHTTPString(UnicodeStringView text);
LongInt GetChunkLength(UnicodeStringView text);
// Splits one chunk off a chunked body (one byte per character): chunk receives the data, rest what
// follows it. A last chunk (size 0) leaves chunk empty and gives the trailer as rest.
void DecodeChunk(UnicodeString& chunk, UnicodeString& rest);
void MergeHeaderAndFooter(UnicodeString& head, UnicodeStringView footer);

// ---- encodings ----
UnicodeString EncodeWebString(UnicodeStringView text, char16_t escape);
UnicodeString EncodeWebString(UnicodeStringView text);
UnicodeString DecodeWebString(UnicodeStringView text, UnicodeStringView escape = u"%");
UnicodeString EncodeTAGString(UnicodeStringView text, char16_t escape = u'%');
UnicodeString EncodeXMLString(UnicodeStringView text, char16_t escape = u'%');
UnicodeString XMLStringToPlainText(UnicodeStringView text, char16_t escape = u'%');
UnicodeString AmpEncode(UnicodeStringView text);
UnicodeString EncodeInlineURL(UnicodeStringView url);
UnicodeString DecodeInlineURL(UnicodeStringView text);
UnicodeString SlashDot(UnicodeStringView text);
UnicodeString CRToBR(UnicodeStringView text);
UnicodeString StringListToHTML(const std::vector<UnicodeString>& lines);
UnicodeString Flashify(const std::vector<UnicodeString>& lines);

// ---- URLs ----
void DecodeURL(UnicodeStringView url, UnicodeString& host, UnicodeString& document);
UnicodeString ExtractWebPath(UnicodeStringView url);
// "http://" followed by AdjustWebPath of the document part that DecodeURL gives.
UnicodeString ExtractWebRootPath(UnicodeStringView url);
UnicodeString AdjustWebPath(UnicodeStringView path);
UnicodeString ExtractURLPath(UnicodeStringView url);
UnicodeString AdjustURLForParams(UnicodeStringView url);
UnicodeString ApplyRelativeURL(UnicodeStringView base, UnicodeStringView url);
UnicodeString CombineUrls(UnicodeStringView base, UnicodeStringView relative);
// The query's name=value pairs (names and values not decoded); path receives the part before "?".
IPtr<IHolder<TNameValuePairList>> DecodeURLParams(UnicodeStringView url, UnicodeString& path);
UnicodeString ExtractURLFileName(UnicodeStringView url);
UnicodeString MakeSecureURL(UnicodeStringView url);
bool IsValidURL(UnicodeStringView text);

// ---- HTML ----
UnicodeString FindLinkInHTML(UnicodeStringView base, UnicodeStringView html, UnicodeStringView linkText,
                             LongInt instance = 0);
UnicodeString ExtractLinks(UnicodeStringView base, UnicodeStringView html);
bool FindIFrameInHTML(UnicodeStringView base, UnicodeStringView html, LongInt instance, UnicodeString& url);
bool FindTagAttributeInHTML(UnicodeStringView base, UnicodeStringView html, UnicodeStringView tag,
                            UnicodeStringView attribute, LongInt instance, UnicodeString& value);
UnicodeString RemoveComments(UnicodeStringView html);

// ---- small routines ----
UnicodeString ClipLeft(UnicodeStringView text, UnicodeStringView marker);
UnicodeString ClipRight(UnicodeStringView text, UnicodeStringView marker);
LongInt LastPos(UnicodeStringView sub, UnicodeStringView text);
bool StrToBool(UnicodeStringView text);
UnicodeString BoolToStr(bool value);
LongInt HexToInt(UnicodeStringView text);
LongInt DigitToInteger(char16_t c);
UnicodeString Simplify(LongInt n);
void BlankString(UnicodeString& text, char16_t c, LongInt first, LongInt last);
UnicodeString RandomHTTPString(LongInt length);
void SplitAccount(UnicodeStringView text, LongInt& number, UnicodeString& rest);
UnicodeString SimpleEncrypt(UnicodeStringView text);
UnicodeString SimpleDecrypt(UnicodeStringView text);
UnicodeString IntToStaticHash(LongInt n);
LongInt StaticHashToInt(UnicodeStringView text);

}  // namespace zp::web
