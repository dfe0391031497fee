#pragma once

// Callers have long found the percent coding here as well.
#include "text/percent_coding.h"

#include <string>
#include <string_view>

// Text crosses a boundary in GBK (code page 936) only in pz.ini, the bet log and service query
// values; everywhere else the program's texts are UTF-8.
namespace velmora {

// UTF-8 to GBK. Invalid sequences become U+FFFD first; characters without a GBK form become '?'.
std::string utf8ToGbk(std::string_view utf8);

// GBK to UTF-8 (pz.ini values and other GBK bytes read back). Undecodable bytes become U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

// GBK to UTF-16LE bytes including the terminating zero unit; an empty text gives two zero bytes.
std::string gbkToUtf16(std::string_view gbk);

// A service answer body as text: UTF-8 kept, invalid sequences replaced by U+FFFD, cut at the first
// zero byte; an empty body gives empty text.
std::string answerToText(std::string_view body);

}  // namespace velmora
